// Re-reading only the working-tree paths that changed: in every case the
// snapshot with the patch laid over it must equal a whole re-read and say what
// `git status --porcelain=v2` and `git diff` say.
#include <gtest/gtest.h>

#include <functional>

#include "git_parity.hpp"
#include "repo_test_util.hpp"
#include "repository/snapshot.hpp"
#include "repository/worktree_patch.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// A repository with files at the top and in folders, an ignore file, a staged
// change, a modified file and an untracked one.
fs::path base(const fs::path& root) {
    const fs::path w = root / "w";
    git_init(w);
    write_file(w / ".gitignore", "*.log\nbuild/\n");
    write_file(w / "top.txt", "top\n");
    write_file(w / "src" / "a.txt", "a1\na2\na3\n");
    write_file(w / "src" / "b.txt", "b1\nb2\n");
    write_file(w / "src" / "c.txt", "c\n");
    write_file(w / "src-x.txt", "sorts after src/ in git's order\n");
    write_file(w / "staged.txt", "s1\n");
    write_file(w / "docs" / "d.txt", "d\n");
    // Everything written so far is committed, which makes HEAD, the index and the working tree
    // agree before the three differences below are made.
    git(w, {"add", "."});
    git(w, {"commit", "-qm", "base"});
    write_file(w / "staged.txt", "s1\ns2\n");
    git(w, {"add", "staged.txt"});
    // These two writes follow the last `git add`, so the index keeps "d\n" for docs/d.txt and has
    // no entry for notes.txt.
    write_file(w / "docs" / "d.txt", "d changed\n");
    write_file(w / "notes.txt", "untracked\n");
    return w;
}

// One row of the table. The test runs `before`, reads the snapshot, runs `change`, then patches
// with `paths`, which are written by hand because no watcher runs here.
struct Change {
    const char* name;
    // Prepares the repository before the snapshot on screen is read (may be empty).
    std::function<void(const fs::path& w)> before;
    // The outside change, made after that read.
    std::function<void(const fs::path& w)> change;
    // What the watcher reports for it.
    std::vector<std::string> paths;
    // Whether git lists anything differently afterwards.
    bool shows = true;
};

// Built on the first call and shared afterwards. The lambdas capture nothing and work on the
// folder they are given, so each row can run in its own repository.
const std::vector<Change>& changes() {
    static const std::vector<Change> table = {
        {"edit of a tracked file", {}, [](const fs::path& w) { write_file(w / "src" / "a.txt", "a1\nA2\na3\n"); },
         {"src/a.txt"}},
        {"new untracked file", {}, [](const fs::path& w) { write_file(w / "new.txt", "n1\nn2\n"); }, {"new.txt"}},
        {"deleted tracked file", {}, [](const fs::path& w) { fs::remove(w / "src" / "b.txt"); }, {"src/b.txt"}},
        {"files in a new folder",
         {},
         [](const fs::path& w) {
             // Just "fresh" is reported, so the patch has to find both files, one of them a level
             // deeper, by walking the folder.
             write_file(w / "fresh" / "deep" / "x.txt", "x\n");
             write_file(w / "fresh" / "y.txt", "y\n");
         },
         {"fresh"}},
        {"ignored files", {},
         [](const fs::path& w) {
             // These match "*.log" and "build/" in the base ignore file. The row therefore sets
             // `shows` to false: the paths are reported, yet the snapshot must stay equal.
             write_file(w / "debug.log", "log\n");
             write_file(w / "build" / "out.o", "o\n");
         },
         {"debug.log", "build"},
         false},
        {"file back to its indexed content",
         [](const fs::path& w) { write_file(w / "src" / "a.txt", "changed\n"); },
         [](const fs::path& w) { write_file(w / "src" / "a.txt", "a1\na2\na3\n"); }, {"src/a.txt"}},
        {"staged file edited again", {}, [](const fs::path& w) { write_file(w / "staged.txt", "s1\ns2\ns3\n"); },
         {"staged.txt"}},
        {"modified file edited back", {}, [](const fs::path& w) { write_file(w / "docs" / "d.txt", "d\n"); },
         {"docs/d.txt"}},
        {"untracked file edited", {}, [](const fs::path& w) { write_file(w / "notes.txt", "untracked\nmore\n"); },
         {"notes.txt"}},
        {"untracked file deleted", {}, [](const fs::path& w) { fs::remove(w / "notes.txt"); }, {"notes.txt"}},
        {"folder removed", {}, [](const fs::path& w) { fs::remove_all(w / "src"); }, {"src"}},
        {"folder renamed", {}, [](const fs::path& w) { fs::rename(w / "docs", w / "papers"); }, {"docs", "papers"}},
        {"file made executable", {},
         [](const fs::path& w) {
             // The content stays the same and just the mode changes, so comparing content alone
             // would miss it.
             fs::permissions(w / "src" / "c.txt", fs::perms::owner_exec, fs::perm_options::add);
         },
         {"src/c.txt"}},
        {"file replaced by a folder", {},
         [](const fs::path& w) {
             // One reported path stands for two results: the tracked file is gone, and an
             // untracked file now lies below a folder of the same name.
             fs::remove(w / "src" / "c.txt");
             write_file(w / "src" / "c.txt" / "inner.txt", "inner\n");
         },
         {"src/c.txt"}},
        {"intent-to-add file edited and another deleted",
         [](const fs::path& w) {
             write_file(w / "ita.txt", "i\n");
             write_file(w / "ita2.txt", "j\n");
             // `add -N` records the paths in the index without their content, so both count as
             // unstaged additions until the change edits one and deletes the other.
             git(w, {"add", "-N", "ita.txt", "ita2.txt"});
         },
         [](const fs::path& w) {
             write_file(w / "ita.txt", "i\ni2\n");
             fs::remove(w / "ita2.txt");
         },
         {"ita.txt", "ita2.txt"}},
        {"edits beside an untouched change", {},
         [](const fs::path& w) {
             // src-x.txt is reported too although nothing wrote to it, and must add no entry. The
             // earlier change to docs/d.txt is not reported and must survive the patch.
             write_file(w / "top.txt", "top\nmore\n");
             write_file(w / "src" / "a.txt", "a0\na1\na2\na3\n");
         },
         {"top.txt", "src/a.txt", "src-x.txt"}},
    };
    return table;
}

// The snapshot on screen with `patch` laid over it, or the reason it was refused.
std::optional<RepoSnapshot> patched(RepoSnapshot shown, std::optional<WorktreePatch> patch) {
    // An empty result covers both refusals, by the read and by the apply. `shown` is a copy, so
    // the caller's snapshot stays usable for comparison.
    if (!patch) return std::nullopt;
    // Receives the diffs the patch pushes out of the snapshot; they are dropped here, and
    // ReplacedDiffsStayAtTheirAddresses looks at them.
    std::map<DiffKey, FileDiff> replaced;
    if (!apply_worktree_patch(shown, std::move(*patch), replaced)) return std::nullopt;
    return shown;
}

// Compares piece by piece first, so that a failure names the list or path at fault, and ends with
// whole equality for the remaining fields.
void expect_same_lists(const char* name, const RepoSnapshot& ours, const RepoSnapshot& whole) {
    EXPECT_EQ(ours.staged, whole.staged) << name;
    EXPECT_EQ(ours.unstaged, whole.unstaged) << name;
    EXPECT_EQ(ours.untracked, whole.untracked) << name;
    // The loop below walks the keys of `whole` alone, so this count is what catches a surplus diff
    // in `ours`.
    EXPECT_EQ(ours.diffs.size(), whole.diffs.size()) << name;
    for (const auto& [key, diff] : whole.diffs) {
        auto it = ours.diffs.find(key);
        if (it == ours.diffs.end()) {
            ADD_FAILURE() << name << ": no diff for " << key.path << (key.staged ? " (staged)" : "");
        } else if (!(it->second == diff)) {
            ADD_FAILURE() << name << ": diff differs for " << key.path << (key.staged ? " (staged)" : "");
        }
    }
    EXPECT_TRUE(ours == whole) << name << ": the snapshots differ elsewhere";
}

}  // namespace

TEST(WorktreePatch, EveryOutsideChangeReadsAsAWholeRereadAndAsGitShowsIt) {
    for (const Change& c : changes()) {
        // A fresh repository for each row keeps one row's changes out of the next.
        TempDir dir;
        const fs::path w = base(dir.path());
        if (c.before) c.before(w);
        // Must be read after `before` and ahead of `change`; read any later, it would already hold
        // the change and the patch would have nothing to prove.
        const RepoSnapshot shown = repo_test::must_load(w);
        c.change(w);

        auto ours = patched(shown, read_worktree_patch(w.string(), c.paths));
        ASSERT_TRUE(ours) << c.name << ": the patch was refused";
        const RepoSnapshot whole = repo_test::must_load(w);
        expect_same_lists(c.name, *ours, whole);
        // Guards the table itself: a row whose change did nothing visible would pass the
        // comparison above without testing the patch. For the ignored files `shows` is false, so
        // equality is expected.
        EXPECT_EQ(shown == whole, !c.shows) << c.name << ": whether the change shows";
        // A whole re-read could share a mistake with the patch, so the result is also held against
        // git's own output.
        for (const auto& m : repo_test::compare_with_git(w, *ours)) {
            ADD_FAILURE() << c.name << ": " << m.field << "\n  ours: " << m.ours << "\n  git:  " << m.git;
        }
    }
}

TEST(WorktreePatch, ConflictedFileEditedReadsItsNewConflictDiff) {
    TempDir dir;
    const fs::path w = dir.path() / "w";
    git_init(w);
    write_file(w / "m.txt", "base\n");
    git(w, {"add", "."});
    git(w, {"commit", "-qm", "base"});
    git(w, {"checkout", "-qb", "side"});
    write_file(w / "m.txt", "side\n");
    git(w, {"commit", "-qam", "side"});
    // "-" returns to the branch checked out before, whatever git names the first branch by
    // default.
    git(w, {"checkout", "-q", "-"});
    write_file(w / "m.txt", "main\n");
    // Both branches now change the same single line, so the merge stops in a conflict and exits
    // with an error. Its result is dropped, and the assertions on `shown` confirm the conflict
    // instead.
    git(w, {"commit", "-qam", "main"});
    (void)git_result(w, {"merge", "-q", "side"});
    const RepoSnapshot shown = repo_test::must_load(w);
    ASSERT_EQ(shown.staged.size(), 1u);
    ASSERT_EQ(shown.staged[0].status, FileStatus::Conflicted);

    write_file(w / "m.txt", "resolved\nby hand\n");
    auto ours = patched(shown, read_worktree_patch(w.string(), {"m.txt"}));
    ASSERT_TRUE(ours);
    const RepoSnapshot whole = repo_test::must_load(w);
    expect_same_lists("conflict", *ours, whole);
    // The file now has two lines, "resolved" and "by hand", both new. A conflicted file is listed
    // under `staged`, so the count is found there.
    EXPECT_EQ(ours->staged[0].added, 2u);
}

TEST(WorktreePatch, RefusesWhereOnlyAWholeRereadIsExact) {
    TempDir dir;
    const fs::path w = base(dir.path());

    // A path inside a nested repository: its folder's state is what git lists.
    const fs::path nested = w / "vendor" / "lib";
    git_init(nested);
    write_file(nested / "x.txt", "x\n");
    EXPECT_FALSE(read_worktree_patch(w.string(), {"vendor/lib/x.txt"}));
    EXPECT_FALSE(read_worktree_patch(w.string(), {""}));
    EXPECT_FALSE(read_worktree_patch((dir.path() / "nowhere").string(), {"a.txt"}));

    // A staged rename pairs its working-tree side with its source.
    git(w, {"mv", "top.txt", "z-top.txt"});
    const RepoSnapshot shown = repo_test::must_load(w);
    write_file(w / "z-top.txt", "top\nedited\n");
    // Reading succeeds because the path alone shows no problem; the refusal comes from the apply,
    // which sees the rename in the snapshot.
    auto patch = read_worktree_patch(w.string(), {"z-top.txt"});
    ASSERT_TRUE(patch);
    // The apply works on this copy, leaving `shown` as the reference for the check that a refusal
    // changed nothing.
    RepoSnapshot copy = shown;
    std::map<DiffKey, FileDiff> replaced;
    EXPECT_FALSE(apply_worktree_patch(copy, std::move(*patch), replaced));
    EXPECT_TRUE(copy == shown) << "a refused patch leaves the snapshot as it was";
}

TEST(WorktreePatch, ReplacedDiffsStayAtTheirAddresses) {
    TempDir dir;
    const fs::path w = base(dir.path());
    RepoSnapshot shown = repo_test::must_load(w);
    // Keeps the diff's address, taken before the patch, to follow where the object itself goes.
    const FileDiff* before = &shown.diffs.at(DiffKey{"docs/d.txt", false});
    // A copy by value, since the pointer alone could not tell whether the content behind it was
    // altered.
    const FileDiff copy = *before;
    write_file(w / "docs" / "d.txt", "d changed again\n");
    auto patch = read_worktree_patch(w.string(), {"docs/d.txt"});
    ASSERT_TRUE(patch);
    std::map<DiffKey, FileDiff> replaced;
    ASSERT_TRUE(apply_worktree_patch(shown, std::move(*patch), replaced));
    ASSERT_EQ(replaced.count(DiffKey{"docs/d.txt", false}), 1u);
    // Equal addresses mean the map entry itself moved into `replaced` instead of being copied, so
    // a pointer held from before stays valid as long as `replaced` lives.
    EXPECT_EQ(&replaced.at(DiffKey{"docs/d.txt", false}), before);
    EXPECT_TRUE(*before == copy);
    // Under the same key the snapshot now holds a different diff, for the text just written.
    EXPECT_FALSE(shown.diffs.at(DiffKey{"docs/d.txt", false}) == copy);
}
