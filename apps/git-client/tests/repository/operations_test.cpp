// Local operations, checked by reading the repository with git afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "repo_test_util.hpp"
#include "repository/operations.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// GoogleTest builds a new fixture object for each TEST_F, so a test starts from its own
// repository: branch main, two commits, a clean working tree. Tests that need an unborn branch or
// another history use plain TEST and set up their own folder.
class Ops : public ::testing::Test {
protected:
    void SetUp() override {
        git_init(dir.path());
        // The two commits come in this order for a reason: HEAD~1 holds file.txt but not
        // other.txt. Branches relies on that when it checks out HEAD~1 and expects other.txt to
        // vanish from disk.
        commit_file(dir.path(), "file.txt", numbered(1, 20), "base");
        commit_file(dir.path(), "other.txt", "other\n", "other");
    }
    std::string repo() const { return dir.str(); }
    std::string g(std::vector<std::string> args) { return git(dir.path(), args); }
    // Compares the index with HEAD, while worktree() compares the files on disk with the index.
    // Together they show on which side of the index a change sits. Untracked files appear in
    // neither, so tests that care about those ask git status instead.
    std::string cached() { return g({"diff", "--cached", "--name-status"}); }
    std::string worktree() { return g({"diff", "--name-status"}); }

    // Owns the repository on disk for the length of one test. Paths taken from it, such as repo(),
    // name a folder that goes away with this object.
    TempDir dir;
};

// Turns a result into text so that one EXPECT_EQ checks both that an operation failed and the
// exact wording. An unexpected success shows up as "ok" in the failure output. The error is read
// only when the result converts to false. The overload below does the same for operations that
// return a short commit id.
std::string message_of(const OpResult& r) { return r ? std::string("ok") : r.error().message; }
std::string message_of(const ShortIdResult& r) { return r ? std::string("ok") : r.error().message; }

}  // namespace

TEST_F(Ops, StageFileRecordsChangesAdditionsAndDeletions) {
    write_file(dir / "file.txt", "changed\n");
    write_file(dir / "new.txt", "new\n");
    fs::remove(dir / "other.txt");
    // The last name is neither on disk nor in the index. Staging it still counts as success, and
    // the exact list from cached() shows that it leaves no entry behind.
    for (const char* p : {"file.txt", "new.txt", "other.txt", "never-existed.txt"}) {
        EXPECT_TRUE(stage_file(repo(), p)) << p;
    }
    EXPECT_EQ(cached(), "M\tfile.txt\nA\tnew.txt\nD\tother.txt\n");
    EXPECT_EQ(worktree(), "");
}

// The path exists on disk, but as a folder, while the index holds a file of that name. Judging by
// existence alone would miss the deletion, and adding the folder would stage inside.txt, which
// nobody asked for.
TEST_F(Ops, StageFileRecordsTheDeletionOfAFileAFolderReplaced) {
    fs::remove(dir / "other.txt");
    fs::create_directory(dir / "other.txt");
    write_file(dir / "other.txt" / "inside.txt", "inside\n");
    // With -uall git lists the files in an untracked folder one by one, so inside.txt can be
    // followed by name before and after. The space before D means the deletion is not staged yet;
    // after staging, the D moves to the first column.
    ASSERT_EQ(g({"status", "--porcelain", "-uall"}), " D other.txt\n?? other.txt/inside.txt\n");
    ASSERT_TRUE(stage_file(repo(), "other.txt"));
    // As `git rm --cached other.txt`: the folder's files stay untracked, listed on their own.
    EXPECT_EQ(g({"status", "--porcelain", "-uall"}), "D  other.txt\n?? other.txt/inside.txt\n");
    EXPECT_EQ(read_file(dir / "other.txt" / "inside.txt"), "inside\n");
}

TEST_F(Ops, StageFileKeepsADanglingSymlink) {
    // The target does not exist, so a check that follows links would report this path as missing
    // and stage nothing. The link itself has to be looked at.
    fs::create_symlink("missing-target", dir / "link");
    ASSERT_TRUE(stage_file(repo(), "link"));
    EXPECT_EQ(cached(), "A\tlink\n");
    // The first field of ls-files -s is the file mode, and 120000 is git's mode for a symbolic
    // link. A regular file would show 100644 here.
    EXPECT_EQ(g({"ls-files", "-s", "link"}).substr(0, 6), "120000");
}

TEST_F(Ops, UnstageFileAndAllReturnToHead) {
    write_file(dir / "file.txt", "changed\n");
    write_file(dir / "new.txt", "new\n");
    g({"add", "file.txt", "new.txt"});
    // Only the index entry goes back to HEAD. The edit stays on disk, so the same change
    // disappears from cached() and appears in worktree(), while new.txt stays staged.
    ASSERT_TRUE(unstage_file(repo(), "file.txt"));
    EXPECT_EQ(cached(), "A\tnew.txt\n");
    EXPECT_EQ(worktree(), "M\tfile.txt\n");
    // Staged once more so that unstage_all meets both kinds of entry: a modified one to set back
    // to HEAD and an added one to drop.
    g({"add", "file.txt"});
    ASSERT_TRUE(unstage_all(repo()));
    EXPECT_EQ(cached(), "");
    EXPECT_EQ(read_file(dir / "file.txt"), "changed\n");
}

TEST_F(Ops, UnstageFileSetsASubmoduleBackToItsCommit) {
    TempDir sub;
    git_init(sub.path());
    const std::string first = commit_file(sub.path(), "s.txt", "1\n", "first");
    const std::string second = commit_file(sub.path(), "s.txt", "2\n", "second");
    // Plants the submodule straight into the index as mode, commit id and path; 160000 is git's
    // mode for a gitlink. No clone or .gitmodules is needed, and lib does not exist on disk. --add
    // is required because the path is new; the later call only replaces the entry and does without
    // it.
    g({"update-index", "--add", "--cacheinfo", "160000," + first + ",lib"});
    g({"commit", "-qm", "add lib"});
    g({"update-index", "--cacheinfo", "160000," + second + ",lib"});
    ASSERT_EQ(cached(), "M\tlib\n");
    // As `git restore --staged lib`: the gitlink is HEAD's again, not removed.
    ASSERT_TRUE(unstage_file(repo(), "lib"));
    EXPECT_EQ(cached(), "");
    EXPECT_EQ(g({"ls-files", "-s", "lib"}), "160000 " + first + " 0\tlib\n");
}

// Before the first commit there is no HEAD tree to take entries from, so unstaging means removing
// them from the index. One path goes first, then the rest, and the files themselves must survive.
TEST(OpsUnborn, UnstageRemovesIndexEntries) {
    TempDir dir;
    git_init(dir.path());
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) write_file(dir / f, "x\n");
    git(dir.path(), {"add", "."});
    ASSERT_TRUE(unstage_file(dir.str(), "a.txt"));
    EXPECT_EQ(git(dir.path(), {"ls-files"}), "b.txt\nc.txt\n");
    ASSERT_TRUE(unstage_all(dir.str()));
    EXPECT_EQ(git(dir.path(), {"ls-files"}), "");
    EXPECT_TRUE(fs::exists(dir / "a.txt"));
}

TEST_F(Ops, StageAllRecordsEverything) {
    write_file(dir / "file.txt", "changed\n");
    write_file(dir / "sub/new.txt", "new\n");
    fs::remove(dir / "other.txt");
    ASSERT_TRUE(stage_all(repo()));
    EXPECT_EQ(cached(), "M\tfile.txt\nD\tother.txt\nA\tsub/new.txt\n");
    EXPECT_EQ(g({"status", "--porcelain"}).find("??"), std::string::npos);
}

TEST_F(Ops, StageAllStagesAroundANestedRepository) {
    git_init(dir / "nested");
    // The commit matters: a nested repository with a commit is something git add could record as a
    // gitlink. Here it has to stay untracked without stopping file.txt and new.txt from being
    // staged.
    commit_file(dir / "nested", "n.txt", "n\n", "nested");
    write_file(dir / "file.txt", "changed\n");
    write_file(dir / "new.txt", "new\n");
    ASSERT_EQ(g({"status", "--porcelain"}), " M file.txt\n?? nested/\n?? new.txt\n");
    ASSERT_TRUE(stage_all(repo()));
    EXPECT_EQ(g({"status", "--porcelain"}), "M  file.txt\nA  new.txt\n?? nested/\n");
}

// Two entries are absent from disk but flagged skip-worktree: out/b.txt through sparse checkout,
// file.txt by hand. Comparing index and disk without looking at the flag would stage both as
// deletions.
TEST_F(Ops, StageAllLeavesSkipWorktreeEntriesAlone) {
    commit_file(dir.path(), "out/b.txt", "b\n", "outside");
    g({"sparse-checkout", "set", "sub"});
    ASSERT_FALSE(fs::exists(dir / "out" / "b.txt"));
    g({"update-index", "--skip-worktree", "file.txt"});
    fs::remove(dir / "file.txt");
    write_file(dir / "sub/new.txt", "new\n");
    ASSERT_TRUE(stage_all(repo()));
    // As `git add -A`: the new file only; no entry git skips is deleted.
    EXPECT_EQ(cached(), "A\tsub/new.txt\n");
    // The S in front of each path is how ls-files -t marks a skip-worktree entry. It shows that
    // the flags survive the index being written, not just the entries.
    EXPECT_EQ(g({"ls-files", "-t", "file.txt", "out/b.txt"}), "S file.txt\nS out/b.txt\n");
}

// Three versions of file.txt exist at once: numbered lines in HEAD, "staged" in the index,
// "unstaged" on disk. Discarding goes back to the middle one and leaves the staged change in
// place. An untracked file has no such version to return to, so discarding deletes it.
TEST_F(Ops, DiscardFileRestoresFromIndexAndDeletesUntracked) {
    write_file(dir / "file.txt", "staged\n");
    g({"add", "file.txt"});
    write_file(dir / "file.txt", "unstaged\n");
    write_file(dir / "junk.txt", "junk\n");
    ASSERT_TRUE(discard_file(repo(), "file.txt"));
    EXPECT_EQ(read_file(dir / "file.txt"), "staged\n");
    EXPECT_EQ(cached(), "M\tfile.txt\n");
    ASSERT_TRUE(discard_file(repo(), "junk.txt"));
    EXPECT_FALSE(fs::exists(dir / "junk.txt"));
    // Already gone: nothing happened, and the answer says so.
    EXPECT_EQ(message_of(discard_file(repo(), "junk.txt")), "nothing to discard at junk.txt");
}

TEST(OpsDiscard, ADeletedFileComesBackAsTheIndexHoldsIt) {
    struct Case {
        const char* name;
        // Receives the repository folder and changes f on disk only; the loop then runs git add
        // and deletes f, so that the index is the one place still holding the change.
        std::function<void(const fs::path&)> stage;  // stages a change of f
    };
    const std::vector<Case> cases = {
        {"staged edit", [](const fs::path& w) { write_file(w / "f", "staged\n"); }},
        {"staged as a symbolic link",
         [](const fs::path& w) {
             fs::remove(w / "f");
             fs::create_symlink("g", w / "f");
         }},
        {"staged as executable", [](const fs::path& w) { fs::permissions(w / "f", fs::perms::owner_exec, fs::perm_options::add); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        git_init(dir.path());
        write_file(dir / "g", "g\n");
        commit_file(dir.path(), "f", "f\n", "base");
        c.stage(dir.path());
        git(dir.path(), {"add", "f"});
        fs::remove(dir / "f");
        ASSERT_EQ(git(dir.path(), {"diff", "--name-status"}), "D\tf\n") << c.name;
        // The raw format includes modes and object ids, not just names. Comparing it before and
        // after catches an index entry that lost its executable bit or its link type while keeping
        // the same path.
        const std::string staged = git(dir.path(), {"diff", "--cached", "--raw"});
        EXPECT_TRUE(discard_file(dir.str(), "f")) << c.name;
        // As `git restore f`: the working file is the staged one again, the index as it was.
        EXPECT_EQ(git(dir.path(), {"diff", "--name-status"}), "") << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "f"))) << c.name;
        EXPECT_EQ(git(dir.path(), {"diff", "--cached", "--raw"}), staged) << c.name;
    }
}

TEST(OpsDiscard, AFolderInATrackedFilesPlaceGoesOnlyWhenItHoldsNothing) {
    struct Case {
        const char* name;
        // Order counts in this list: "d/" comes before "d/build.o", so the folder exists by the
        // time the file is written.
        std::vector<std::string> inside;  // made under f/; a name ending in "/" is a folder
        const char* named;                // in the refusal; null: discarded as git restore does
    };
    const std::vector<Case> cases = {
        {"empty folders", {"e/", "e/deeper/"}, nullptr},
        {"an untracked file", {"new.txt"}, "f/new.txt"},
        {"an ignored file deeper down", {"d/", "d/build.o"}, "f/d/build.o"},
        {"a symbolic link", {"link"}, "f/link"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        git_init(dir.path());
        commit_file(dir.path(), ".gitignore", "*.o\n", "ignore");
        commit_file(dir.path(), "f", "tracked\n", "base");
        fs::remove(dir / "f");
        fs::create_directory(dir / "f");
        for (const std::string& p : c.inside) {
            if (p.back() == '/') fs::create_directories(dir / "f" / p);
            else if (p == "link") fs::create_symlink("../.gitignore", dir / "f" / p);
            else write_file(dir / "f" / p, "mine\n");
        }
        // --ignored is needed for the build.o case: *.o is excluded by the committed .gitignore,
        // so a plain status would not show whether that file survived.
        const std::string before = git(dir.path(), {"status", "--porcelain", "-uall", "--ignored"});
        const std::string result = message_of(discard_file(dir.str(), "f"));
        if (c.named == nullptr) {
            EXPECT_EQ(result, "ok") << c.name;
            EXPECT_EQ(git(dir.path(), {"status", "--porcelain", "-uall", "--ignored"}), "") << c.name;
            EXPECT_EQ(read_file(dir / "f"), "tracked\n") << c.name;
            continue;
        }
        // git restore would delete the folder with everything in it; nothing is touched here.
        EXPECT_EQ(result, std::string("cannot discard f: a folder stands in its place, holding untracked files: ") +
                              c.named)
            << c.name;
        EXPECT_EQ(git(dir.path(), {"status", "--porcelain", "-uall", "--ignored"}), before) << c.name;
        // symlink_status looks at the entry itself and does not follow it, so the link case checks
        // the link and not its target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / c.named))) << c.name;
    }
}

// Two identical files are added with -N, then one is discarded by the operation and the other by
// git restore. git's own result serves as the reference, so the contents are compared with each
// other and not with a fixed text. The A in the second column shows that both entries are still
// intent-to-add.
TEST_F(Ops, DiscardFileOfAnIntentToAddEntryLeavesTheIndexAsGitRestoreDoes) {
    write_file(dir / "ours.txt", "new work\n");
    write_file(dir / "gits.txt", "new work\n");
    g({"add", "-N", "ours.txt", "gits.txt"});
    ASSERT_TRUE(discard_file(repo(), "ours.txt"));
    g({"restore", "gits.txt"});
    EXPECT_EQ(g({"status", "--porcelain"}), " A gits.txt\n A ours.txt\n");
    EXPECT_EQ(read_file(dir / "ours.txt"), read_file(dir / "gits.txt"));
}

// The repository really contains a file called "*.txt". Read as a pattern, the name would also
// match file.txt, and discarding it would destroy the uncommitted work there.
TEST_F(Ops, DiscardFileTakesTheNameLiterally) {
    commit_file(dir.path(), "*.txt", "star\n", "odd name");
    write_file(dir / "*.txt", "star changed\n");
    write_file(dir / "file.txt", "precious work\n");
    ASSERT_TRUE(discard_file(repo(), "*.txt"));
    EXPECT_EQ(read_file(dir / "*.txt"), "star\n");
    EXPECT_EQ(read_file(dir / "file.txt"), "precious work\n");

    // Unstaging "*.txt" must not drop the staged version of other files.
    write_file(dir / "*.txt", "star staged\n");
    // file.txt still holds "precious work" on disk, so this stages two changes. If unstaging then
    // took the name as a pattern, cached() would come back empty instead of still listing
    // file.txt.
    g({"add", "--", "*.txt", "file.txt"});
    ASSERT_TRUE(unstage_file(repo(), "*.txt"));
    EXPECT_EQ(cached(), "M\tfile.txt\n");
}

TEST_F(Ops, PathsOutsideTheWorkingTreeAreRefused) {
    TempDir outside;
    write_file(outside / "victim.txt", "keep\n");
    fs::create_directory_symlink(outside.path(), dir / "escape");
    // Climbs out of the repository and into the other temporary folder by name. This reaches
    // victim.txt only because both folders have the same parent; with different parents the path
    // would name nothing and the refusals below would prove little.
    const std::string via_parent = "../" + outside.path().filename().string() + "/victim.txt";
    EXPECT_EQ(message_of(discard_file(repo(), "escape/victim.txt")),
              "cannot discard escape/victim.txt: escape is a symbolic link");
    EXPECT_EQ(message_of(discard_file(repo(), via_parent)), "git restore " + via_parent);
    EXPECT_EQ(message_of(stage_file(repo(), via_parent)), "git add " + via_parent);
    // This path lies inside the repository folder, yet it belongs to git's own data and must not
    // enter the index.
    EXPECT_EQ(message_of(stage_file(repo(), ".git/config")), "git add .git/config");
    EXPECT_EQ(read_file(outside / "victim.txt"), "keep\n");
}

TEST_F(Ops, CommitStaged) {
    // Nothing is staged at this point either. The expected text therefore also fixes the order of
    // the checks: a blank message is reported before an empty commit is.
    EXPECT_EQ(message_of(commit_staged(repo(), " \n\t ")), "empty commit message");
    write_file(dir / "file.txt", "changed\n");
    g({"add", "file.txt"});
    auto id = commit_staged(repo(), "\n  Subject line\n\nBody\n\n");
    ASSERT_TRUE(id);
    const std::string head = git_line(dir.path(), {"rev-parse", "HEAD"});
    EXPECT_EQ(*id, head.substr(0, 7));
    const std::string raw = g({"cat-file", "commit", "HEAD"});
    // In a raw commit object the headers end at the first blank line, so the message begins two
    // characters after the first "\n\n". Reading the object this way shows that the message is
    // stored byte for byte, with its leading newline, indentation and trailing blank lines. Only a
    // message made up entirely of whitespace is refused.
    EXPECT_EQ(raw.substr(raw.find("\n\n") + 2), "\n  Subject line\n\nBody\n\n");
    EXPECT_EQ(g({"log", "-1", "--format=%an <%ae>"}), "Test Author <author@example.com>\n");
    EXPECT_EQ(cached(), "");
}

TEST(OpsUnborn, CommitCreatesTheRootCommit) {
    TempDir dir;
    git_init(dir.path());
    write_file(dir / "a.txt", "a\n");
    git(dir.path(), {"add", "a.txt"});
    ASSERT_TRUE(commit_staged(dir.str(), "root"));
    // %P prints the parent ids. A root commit has none, which leaves the space after "root"
    // directly before the newline.
    EXPECT_EQ(git(dir.path(), {"log", "--format=%s %P"}), "root \n");
    EXPECT_EQ(git(dir.path(), {"branch", "--format=%(refname:short)"}), "main\n");
}

TEST_F(Ops, CommitRefusesAConflictedIndex) {
    g({"checkout", "-q", "-b", "side"});
    commit_file(dir.path(), "other.txt", "side\n", "side");
    g({"checkout", "-q", "main"});
    commit_file(dir.path(), "other.txt", "main\n", "main");
    // The merge is expected to stop at the conflict with a failing exit code, so it goes through
    // git_result and the code is not checked. Both branches changed other.txt from the same base,
    // which leaves three index entries for that path; the message counts it as one file.
    git_result(dir.path(), {"merge", "side"});
    EXPECT_EQ(message_of(commit_staged(repo(), "merge")), "cannot commit: 1 conflicted file");
}

TEST(OpsIntentToAdd, CommitsLeaveOutFilesAddedWithIntentToAdd) {
    // The same commit by the operation and by git, in twin repositories.
    struct Case {
        // Labels the case in failure output. With unborn set there is no base commit; with
        // stage_a_change set, file.txt goes from "one" to "two" in the index. An intent-to-add
        // later.txt is present in each case.
        const char* name;
        bool unborn;
        bool stage_a_change;
    };
    const std::vector<Case> cases = {
        {"beside a staged change", false, true},
        {"alone", false, false},
        {"alone on an unborn branch", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir ours, twin;
        for (const TempDir* d : {&ours, &twin}) {
            git_init(d->path());
            if (!c.unborn) commit_file(d->path(), "file.txt", "one\n", "base");
            if (c.stage_a_change) {
                write_file(*d / "file.txt", "two\n");
                git(d->path(), {"add", "file.txt"});
            }
            write_file(*d / "later.txt", "not staged yet\n");
            git(d->path(), {"add", "-N", "later.txt"});
        }
        const ShortIdResult made = commit_staged(ours.str(), "next");
        const bool git_made = git_result(twin.path(), {"commit", "-q", "-m", "next"}).exit_code == 0;
        // Success has to match git's, whichever way it goes. Where later.txt is the only entry of
        // interest, a commit would contain no change, and the operation must say so instead of
        // creating an empty one.
        ASSERT_EQ(bool(made), git_made) << message_of(made);
        if (!made) {
            EXPECT_EQ(made.error().message, "nothing to commit");
            continue;
        }
        // Trees are compared, not commits, because a commit id also depends on its timestamps. A
        // tree id depends only on names, modes and contents, so equal ids mean later.txt was left
        // out in the same way.
        EXPECT_EQ(git_line(ours.path(), {"rev-parse", "HEAD^{tree}"}), git_line(twin.path(), {"rev-parse", "HEAD^{tree}"}));
        EXPECT_EQ(git(ours.path(), {"status", "--porcelain"}), " A later.txt\n");
    }
}

TEST_F(Ops, Branches) {
    EXPECT_EQ(message_of(create_branch(repo(), "  ", std::nullopt, true)), "empty branch name");
    // Surrounding spaces are not trimmed away: the name is passed on as it is and refused, which
    // is why the message has two spaces before "spaced". Only a name of nothing but whitespace
    // counts as empty.
    EXPECT_EQ(message_of(create_branch(repo(), " spaced ", std::nullopt, false)), "create branch  spaced ");
    EXPECT_EQ(message_of(create_branch(repo(), "main", std::nullopt, false)), "create branch main");
    EXPECT_EQ(message_of(create_branch(repo(), "x", std::string("nope"), false)), "bad start point nope");

    // The last argument asks for the new branch to be checked out too. HEAD then names topic, and
    // the working tree follows to the first commit, where other.txt does not exist yet.
    ASSERT_TRUE(create_branch(repo(), "topic", std::string("HEAD~1"), true));
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "topic");
    EXPECT_EQ(git_line(dir.path(), {"rev-parse", "topic"}), git_line(dir.path(), {"rev-parse", "main~1"}));
    EXPECT_FALSE(fs::exists(dir / "other.txt"));

    EXPECT_EQ(message_of(delete_branch(repo(), "topic")), "cannot delete the checked-out branch topic");
    EXPECT_EQ(message_of(checkout_branch(repo(), "missing")), "no such branch missing");
    ASSERT_TRUE(checkout_branch(repo(), "main"));
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "main");
    ASSERT_TRUE(delete_branch(repo(), "topic"));
    // With topic deleted only main is left, which also shows that the refused attempts above, such
    // as x with its bad start point, created no branch.
    EXPECT_EQ(g({"branch", "--format=%(refname:short)"}), "main\n");
    EXPECT_EQ(message_of(delete_branch(repo(), "topic")), "no such local branch topic");

    // A revision that is not a branch detaches HEAD; then no branch is protected.
    ASSERT_TRUE(checkout_branch(repo(), "HEAD~1"));
    EXPECT_NE(git_result(dir.path(), {"symbolic-ref", "-q", "HEAD"}).exit_code, 0);
    EXPECT_EQ(git_line(dir.path(), {"rev-parse", "HEAD"}), git_line(dir.path(), {"rev-parse", "main~1"}));
    EXPECT_TRUE(delete_branch(repo(), "main"));
}

TEST_F(Ops, BranchOfAnotherWorktreeIsNotDeleted) {
    TempDir other;
    // The linked worktree goes into a subfolder that does not exist yet, for git to create. The
    // TempDir around it removes it at the end of the test.
    g({"worktree", "add", "-q", "-b", "elsewhere", (other / "linked").string()});
    // git refuses as well.
    EXPECT_NE(git_result(dir.path(), {"branch", "-D", "elsewhere"}).exit_code, 0);
    EXPECT_EQ(message_of(delete_branch(repo(), "elsewhere")),
              "cannot delete branch elsewhere: it is checked out in another worktree");
    // A full SHA-1 id has 40 hex digits. For a missing ref, rev-parse with --verify -q prints
    // nothing, so the size would be 0 if the branch had been deleted.
    EXPECT_EQ(git_line(dir.path(), {"rev-parse", "--verify", "-q", "refs/heads/elsewhere"}).size(), 40u);
}

// file.txt differs between main and side and also has an uncommitted edit, so switching could only
// succeed by overwriting it. The file has to keep its content and HEAD has to stay on main, since
// moving HEAD alone would make the edit look like a change against side.
TEST_F(Ops, CheckoutKeepsLocalChangesSafe) {
    g({"checkout", "-q", "-b", "side"});
    commit_file(dir.path(), "file.txt", "side version\n", "side");
    g({"checkout", "-q", "main"});
    write_file(dir / "file.txt", "my work\n");
    EXPECT_EQ(message_of(checkout_branch(repo(), "side")), "checkout tree for side: local changes or untracked files in the way: file.txt");
    EXPECT_EQ(read_file(dir / "file.txt"), "my work\n");
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "main");
}

TEST(OpsFolders, CheckoutRefusesUntrackedFilesWhereAFolderBecomesAFile) {
    struct Case {
        const char* name;
        std::vector<std::string> untracked;  // files and, ending in "/", empty folders
        const char* message;
        // False where git itself would go through with the checkout. The comparison run is then
        // skipped, as it would switch the branch and not confirm a refusal.
        bool git_refuses;
    };
    const std::vector<Case> cases = {
        {"untracked file", {"d/mine.txt"}, "d/mine.txt", true},
        {"ignored file", {"d/build.log"}, "d/build.log", true},
        {"deep file", {"d/s/t/u.txt"}, "d/s/t/u.txt", true},
        // git removes an empty folder; the checkout names it instead of writing half the branch.
        {"empty folder", {"d/empty/"}, "d/empty/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        git_init(dir.path());
        commit_file(dir.path(), "x.txt", "x\n", "x");
        commit_file(dir.path(), "d/f.txt", "f\n", "d");
        git(dir.path(), {"checkout", "-q", "-b", "side"});
        // side drops x.txt as well as the folder d. That gives the checkout a second file to
        // change, so one that began work before noticing the obstacle could show up as a missing
        // x.txt.
        git(dir.path(), {"rm", "-q", "-r", "x.txt", "d"});
        commit_file(dir.path(), "d", "now a file\n", "d is a file");
        git(dir.path(), {"checkout", "-q", "main"});
        // The ignore rule goes into .git/info/exclude, which is not part of the working tree. A
        // .gitignore would add a file of its own to the status output.
        write_file(dir / ".git" / "info" / "exclude", "*.log\n");
        for (const std::string& p : c.untracked) {
            if (p.back() == '/') {
                fs::create_directories(dir / p);
            } else {
                write_file(dir / p, "mine\n");
            }
        }
        // Gathers status, index entries and the contents of the two tracked files into one string,
        // so a single comparison covers disk and index. --ignored brings in build.log.
        const auto state = [&] {
            return git(dir.path(), {"status", "--porcelain", "--ignored"}) + git(dir.path(), {"ls-files", "-s"}) +
                   read_file(dir / "x.txt") + read_file(dir / "d" / "f.txt");
        };
        const std::string before = state();
        EXPECT_EQ(message_of(checkout_branch(dir.str(), "side")),
                  std::string("checkout tree for side: local changes or untracked files in the way: ") + c.message);
        EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "main");
        EXPECT_EQ(state(), before);
        if (c.git_refuses) {
            EXPECT_NE(git_result(dir.path(), {"checkout", "side"}).exit_code, 0);
        }
    }
}

TEST_F(Ops, CheckoutRefusesABranchAnotherWorktreeHolds) {
    TempDir linked_parent;
    const fs::path linked = linked_parent / "linked";
    g({"worktree", "add", "-q", "-b", "side", linked.string()});
    // This commit moves side ahead of main by one file. Without it both branches would have the
    // same tree, and a checkout that wrote files before refusing would leave no trace to find.
    commit_file(linked, "added.txt", "from the linked worktree\n", "side");
    const std::string before = g({"ls-files", "-s"});

    EXPECT_EQ(message_of(checkout_branch(repo(), "side")),
              "cannot check out side: it is checked out in another worktree");
    // git refuses the same and leaves everything as it was.
    EXPECT_NE(git_result(dir.path(), {"checkout", "side"}).exit_code, 0);
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "main");
    EXPECT_EQ(g({"ls-files", "-s"}), before);
    EXPECT_EQ(g({"status", "--porcelain"}), "");
    EXPECT_FALSE(fs::exists(dir / "added.txt"));

    // The branch checked out here may be checked out again, and the linked
    // worktree may check out this one's neighbours.
    EXPECT_TRUE(checkout_branch(repo(), "main"));
    // Moves the linked worktree from side to third, starting at its own HEAD. That leaves side
    // checked out nowhere, which is why the last line of this test can take it again.
    EXPECT_TRUE(create_branch(linked.string(), "third", std::nullopt, true));
    EXPECT_EQ(git_line(linked, {"symbolic-ref", "--short", "HEAD"}), "third");
    EXPECT_EQ(message_of(checkout_branch(linked.string(), "main")),
              "cannot check out main: it is checked out in another worktree");
    EXPECT_EQ(git_line(linked, {"symbolic-ref", "--short", "HEAD"}), "third");
    EXPECT_TRUE(checkout_branch(linked.string(), "side"));
}

TEST(OpsLocked, OperationsThatWriteFilesRefuseALockedIndex) {
    struct Case {
        const char* name;
        std::function<OpResult(const std::string&)> run;
        // Arguments of the git command that does the same job. It runs after the operation and has
        // to fail as well, so the refusal is no stricter than git's.
        std::vector<std::string> same_with_git;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"checkout", [](const std::string& r) { return checkout_branch(r, "side"); }, {"checkout", "side"},
         "cannot check out side: the index is locked (index.lock exists)"},
        {"new branch elsewhere", [](const std::string& r) { return create_branch(r, "fresh", "side", true); },
         {"switch", "-c", "fresh", "side"}, "cannot check out fresh: the index is locked (index.lock exists)"},
        {"stash", [](const std::string& r) { return without_id(save_stash(r, "")); }, {"stash"},
         "cannot stash: the index is locked (index.lock exists)"},
        {"apply stash", [](const std::string& r) { return apply_stash(r, 0); }, {"stash", "apply"},
         "cannot apply stash@{0}: the index is locked (index.lock exists)"},
        {"discard", [](const std::string& r) { return discard_file(r, "file.txt"); }, {"checkout", "--", "file.txt"},
         "cannot discard file.txt: the index is locked (index.lock exists)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        git_init(dir.path());
        commit_file(dir.path(), "file.txt", numbered(1, 20), "base");
        commit_file(dir.path(), "other.txt", "other\n", "other");
        // side points one commit back, where other.txt does not exist. Checking it out therefore
        // has to change the working tree and the index, which is what the lock forbids.
        git(dir.path(), {"branch", "side", "HEAD~1"});
        write_file(dir / "other.txt", "stashed\n");
        // Leaves an entry at stash@{0}, so that "apply stash" is refused because of the lock and
        // not because there is nothing to apply. The edit to file.txt that follows gives "stash"
        // and "discard" something to work on.
        git(dir.path(), {"stash", "-q"});
        write_file(dir / "file.txt", "my work\n");
        // The lock is created last, since the git commands above have to write the index
        // themselves. The mere existence of the file counts, so it can be empty.
        write_file(dir / ".git" / "index.lock", "");
        const auto state = [&] {
            // Status normally tries to save a refreshed index, which needs the lock;
            // --no-optional-locks keeps this reading free of that. The branch list is included
            // because creating a branch and checking it out are two steps: a refused "new branch
            // elsewhere" must not leave fresh behind.
            return git(dir.path(), {"--no-optional-locks", "status", "--porcelain"}) +
                   git(dir.path(), {"ls-files", "-s"}) + git(dir.path(), {"stash", "list"}) +
                   git(dir.path(), {"branch", "-v"}) + read_file(dir / "file.txt") + read_file(dir / "other.txt");
        };
        const std::string before = state();
        EXPECT_EQ(message_of(c.run(dir.str())), c.message);
        EXPECT_EQ(state(), before);
        EXPECT_NE(git_result(dir.path(), c.same_with_git).exit_code, 0);
        EXPECT_EQ(state(), before);
    }
    // A branch at HEAD's commit changes no file: git switches to it, and so does the checkout.
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "file.txt", "base\n", "base");
    write_file(dir / "file.txt", "my work\n");
    write_file(dir / ".git" / "index.lock", "");
    ASSERT_TRUE(create_branch(dir.str(), "here", std::nullopt, true));
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "here");
    // git's switch also moves HEAD to there. The checkout that follows therefore really changes
    // branches under the lock and is not a request for the branch already checked out.
    EXPECT_EQ(git_result(dir.path(), {"switch", "-c", "there"}).exit_code, 0);
    ASSERT_TRUE(checkout_branch(dir.str(), "here"));
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "here");
    EXPECT_EQ(read_file(dir / "file.txt"), "my work\n");
}

TEST_F(Ops, Stashes) {
    write_file(dir / "untracked.txt", "u\n");
    // Only an untracked file has changed, and those are not stashed, so there is nothing to save
    // and the call fails. Once file.txt is edited the save works, and untracked.txt stays where it
    // is.
    EXPECT_EQ(message_of(save_stash(repo(), "")), "git stash push");
    write_file(dir / "file.txt", "work\n");
    // A blank message is replaced by "WIP". git puts the branch in front, which gives the reflog
    // subject "On main: WIP" checked below.
    auto id = save_stash(repo(), "  ");
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, git_line(dir.path(), {"rev-parse", "stash@{0}"}).substr(0, 7));
    EXPECT_EQ(g({"stash", "list", "--format=%gs"}), "On main: WIP\n");
    EXPECT_EQ(read_file(dir / "file.txt"), numbered(1, 20));
    EXPECT_TRUE(fs::exists(dir / "untracked.txt"));

    ASSERT_TRUE(apply_stash(repo(), 0));
    EXPECT_EQ(read_file(dir / "file.txt"), "work\n");
    // Applying brings the changes back but keeps the entry, as git stash apply does; pop would
    // have removed it. Positions count from 0, so with one entry, position 5 does not exist.
    EXPECT_EQ(g({"stash", "list", "--format=%gs"}), "On main: WIP\n");
    EXPECT_EQ(message_of(apply_stash(repo(), 5)), "git stash apply stash@{5}: no stashed state at position 5");
}

TEST(OpsSparseIndex, AnIndexLibgit2CannotReadIsExplainedAndLeftAsItIs) {
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "in/a.txt", "a\n", "in");
    commit_file(dir.path(), "out/b.txt", "b\n", "out");
    git(dir.path(), {"checkout", "-q", "-b", "other"});
    commit_file(dir.path(), "in/a.txt", "other\n", "other");
    git(dir.path(), {"checkout", "-q", "main"});
    write_file(dir / "in/a.txt", "stashed\n");
    git(dir.path(), {"stash", "-q"});
    write_file(dir / "in/a.txt", "mine\n");
    write_file(dir / "in/new.txt", "new\n");
    // Taken while the index is still a full one: the lists can be read. The message expected
    // further down can then only come from the switch to a sparse index.
    EXPECT_EQ(repo_test::must_load(dir.path()).lists_unreadable, "");
    git(dir.path(), {"sparse-checkout", "set", "--cone", "--sparse-index", "in"});
    // Confirms the precondition. In a sparse index the whole folder outside the cone is a single
    // entry, "out/", where a full index would list out/b.txt.
    ASSERT_EQ(git(dir.path(), {"ls-files", "--sparse", "out"}), "out/\n");

    const std::string reason =
        "the index is a sparse index (index.sparse), which this program cannot read or write; "
        "git sparse-checkout init --no-sparse-index makes it a full one";
    const RepoSnapshot snapshot = repo_test::must_load(dir.path());
    EXPECT_EQ(snapshot.lists_unreadable, "Changes cannot be listed: " + reason);
    EXPECT_TRUE(snapshot.unstaged.empty() && snapshot.untracked.empty());

    // The raw bytes are kept, so even a rewrite that preserved the meaning but expanded the index
    // to full form would be noticed.
    const std::string index_before = read_file(dir / ".git/index");
    const std::string status_before = git(dir.path(), {"status", "--porcelain", "-uall"});
    const std::string r = dir.str();
    // The operations return two different result types, so each is wrapped to give its message as
    // a string and one loop can run them all. The setup gives them real work: an edit, an
    // untracked file, a second branch and a stash entry.
    const std::vector<std::pair<const char*, std::function<std::string()>>> operations = {
        {"stage", [&] { return message_of(stage_file(r, "in/a.txt")); }},
        {"unstage", [&] { return message_of(unstage_file(r, "in/a.txt")); }},
        {"stage all", [&] { return message_of(stage_all(r)); }},
        {"unstage all", [&] { return message_of(unstage_all(r)); }},
        {"discard", [&] { return message_of(discard_file(r, "in/a.txt")); }},
        {"discard untracked", [&] { return message_of(discard_file(r, "in/new.txt")); }},
        {"commit", [&] { return message_of(commit_staged(r, "x")); }},
        {"checkout", [&] { return message_of(checkout_branch(r, "other")); }},
        {"stash", [&] { return message_of(save_stash(r, "")); }},
        {"apply stash", [&] { return message_of(apply_stash(r, 0)); }},
    };
    for (const auto& [name, run] : operations) {
        const std::string message = run();
        // The reason is searched for and not compared as a whole, because an operation may put its
        // own words in front of it.
        EXPECT_NE(message.find(reason), std::string::npos) << name << ": " << message;
    }
    EXPECT_EQ(read_file(dir / ".git/index"), index_before);
    EXPECT_EQ(git(dir.path(), {"status", "--porcelain", "-uall"}), status_before);
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "main");
    // This is the wording git gives its own stash, unlike the "On main: WIP" of save_stash. The
    // exact match shows that the one entry is still there and that no second one was added.
    EXPECT_EQ(git(dir.path(), {"stash", "list", "--format=%gs"}), "WIP on main: " +
                                                                       git_line(dir.path(), {"log", "-1", "--format=%h %s"}) + "\n");
}

TEST(OpsStashReset, SavingNeitherWritesThroughALinkNorRemovesUntrackedFiles) {
    struct Case {
        const char* name;
        // Changes the tracked files of work before the stash. outside is a folder beside the
        // repository that a link can lead to; its file g must keep its content in each case.
        std::function<void(const fs::path& work, const fs::path& outside)> arrange;
        const char* refusal;  // null: saved as `git stash` saves it
    };
    const std::vector<Case> cases = {
        {"a file replaced by a link to an untracked file",
         [](const fs::path& w, const fs::path&) {
             write_file(w / "mine.txt", "mine\n");
             fs::remove(w / "f");
             fs::create_symlink("mine.txt", w / "f");
         },
         "cannot stash: f is a symbolic link where tracked files belong; resetting those files would write through it"},
        {"a folder replaced by a link to a folder outside",
         [](const fs::path& w, const fs::path& outside) {
             write_file(w / "f", "changed\n");
             fs::remove_all(w / "d");
             fs::create_symlink(outside, w / "d");
         },
         "cannot stash: d is a symbolic link where tracked files belong; resetting those files would write through it"},
        {"a file replaced by a folder of untracked files",
         [](const fs::path& w, const fs::path&) {
             // f was a file and becomes a folder here. Resetting would have to remove that folder
             // to put the file back, and mine.txt, which no commit or stash holds, would go with
             // it.
             fs::remove(w / "f");
             write_file(w / "f/mine.txt", "mine\n");
         },
         "cannot stash: folders stand where tracked files belong, holding untracked files: f/mine.txt"},
        {"a file replaced by an empty folder",
         [](const fs::path& w, const fs::path&) {
             fs::remove(w / "f");
             fs::create_directories(w / "f/empty");
         },
         nullptr},
        {"a tracked link pointed elsewhere",
         [](const fs::path& w, const fs::path&) {
             fs::remove(w / "link");
             fs::create_symlink("d/g", w / "link");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        TempDir root;
        const fs::path ours = root / "ours", theirs = root / "theirs", outside = root / "outside";
        write_file(outside / "g", "outside\n");
        fs::create_directories(ours);
        git_init(ours);
        write_file(ours / "d/g", "tracked\n");
        // A link that is tracked as a link. Pointing it elsewhere is an ordinary change that can
        // be stashed, unlike a link standing where the index expects a regular file or a folder.
        fs::create_symlink("f", ours / "link");
        git(ours, {"add", "d/g", "link"});
        commit_file(ours, "f", "f\n", "base");
        c.arrange(ours, outside);
        // The copy is made after arrange and before the save, so git stash later starts from the
        // same state. copy_symlinks keeps links as links; a plain recursive copy would follow them
        // and lose the very situation under test.
        fs::copy(ours, theirs, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const std::string status_before = git(ours, {"status", "--porcelain", "-uall"});
        const auto result = save_stash(ours.string(), "");
        EXPECT_EQ(read_file(outside / "g"), "outside\n") << c.name;
        if (c.refusal != nullptr) {
            EXPECT_EQ(message_of(result), c.refusal) << c.name;
            EXPECT_EQ(git(ours, {"status", "--porcelain", "-uall"}), status_before) << c.name;
            EXPECT_EQ(git(ours, {"stash", "list"}), "") << c.name;
            for (const fs::path& mine : {ours / "mine.txt", ours / "f/mine.txt"}) {
                if (fs::exists(mine)) {
                    EXPECT_EQ(read_file(mine), "mine\n") << c.name;
                }
            }
            continue;
        }
        EXPECT_TRUE(result) << c.name << ": " << message_of(result);
        git(theirs, {"stash", "-q"});
        EXPECT_EQ(git(ours, {"status", "--porcelain", "-uall"}), git(theirs, {"status", "--porcelain", "-uall"}))
            << c.name;
        // read_symlink gives the stored target without following it, so this tells whether the
        // link points where git's reset makes it point.
        EXPECT_EQ(fs::read_symlink(ours / "link"), fs::read_symlink(theirs / "link")) << c.name;
    }
}

TEST(OpsMissing, VanishedRepositoryIsReported) {
    std::string path;
    {
        // The inner scope ends the TempDir's life, which deletes the repository. Only the path,
        // copied out before that, remains.
        TempDir dir;
        git_init(dir.path());
        path = dir.str();
    }
    // The search also goes upwards, as the wording says, so this expectation holds only while no
    // parent of the temporary folder is itself a git repository.
    const std::string expected = "no git repository at or above " + path;
    EXPECT_EQ(message_of(stage_all(path)), expected);
    EXPECT_EQ(message_of(commit_staged(path, "x")), expected);
    auto r = stage_file(path, "a");
    ASSERT_FALSE(r);
    // Besides its message the error carries a cause with a code and text of its own. ASSERT is
    // used here because the next lines read through the optional, which must not happen when it is
    // empty.
    ASSERT_TRUE(r.error().cause.has_value());
    EXPECT_NE(r.error().cause->code, 0);
    EXPECT_FALSE(r.error().cause->message.empty());
}

TEST_F(Ops, RenamesAreStagedUnstagedAndDiscardedWhole) {
    // A move in the working tree is, as git lists it, a deletion and an untracked file.
    fs::rename(dir / "file.txt", dir / "moved.txt");
    auto s = repo_test::must_load(dir.path());
    ASSERT_EQ(s.unstaged.size(), 1u);
    // The two numbers are lines added and removed: the deletion of the twenty-line file counts 0
    // and 20, and the untracked copy below counts 20 and 0. Once both sides are staged as a rename
    // with unchanged content, the single entry has 0 and 0.
    EXPECT_EQ(s.unstaged[0], (FileEntry{"file.txt", std::nullopt, 0, 20, ChangeArea::Unstaged, FileStatus::Deleted}));
    ASSERT_EQ(s.untracked.size(), 1u);
    EXPECT_EQ(s.untracked[0], (FileEntry{"moved.txt", std::nullopt, 20, 0, ChangeArea::Untracked, FileStatus::Untracked}));

    // Staging one side stages only that side.
    ASSERT_TRUE(stage_file(repo(), "moved.txt"));
    EXPECT_EQ(g({"status", "--porcelain"}), " D file.txt\nA  moved.txt\n");
    ASSERT_TRUE(stage_file(repo(), "file.txt"));
    EXPECT_EQ(g({"status", "--porcelain"}), "R  file.txt -> moved.txt\n");
    s = repo_test::must_load(dir.path());
    ASSERT_EQ(s.staged.size(), 1u);
    EXPECT_EQ(s.staged[0], (FileEntry{"moved.txt", "file.txt", 0, 0, ChangeArea::Staged, FileStatus::Renamed}));

    // Unstaging the new side of a staged rename brings back the old path too.
    ASSERT_TRUE(unstage_file(repo(), "moved.txt"));
    EXPECT_EQ(cached(), "");
    EXPECT_EQ(g({"status", "--porcelain"}), " D file.txt\n?? moved.txt\n");

    // The two halves need opposite treatment: file.txt is written back from the index, while
    // moved.txt is untracked and is deleted. Both calls are needed to get the clean status below.
    ASSERT_TRUE(discard_file(repo(), "file.txt"));
    ASSERT_TRUE(discard_file(repo(), "moved.txt"));
    EXPECT_EQ(g({"status", "--porcelain"}), "");
    EXPECT_EQ(read_file(dir / "file.txt"), numbered(1, 20));
}

TEST_F(Ops, UnstagingANewFileLeavesAStagedTypeChangeOfItsOldContent) {
    // Twenty of these twenty-one lines are the committed content of file.txt, so the two are
    // similar enough to look like a rename. But file.txt still exists as a link, so it changed
    // type and was not moved away. Treating it as the old side would undo its staged change along
    // with copy.txt.
    write_file(dir / "copy.txt", numbered(1, 20) + "extra\n");
    fs::remove(dir / "file.txt");
    fs::create_symlink("other.txt", dir / "file.txt");
    g({"add", "."});
    EXPECT_EQ(cached(), "A\tcopy.txt\nT\tfile.txt\n");
    // As `git restore --staged copy.txt`: file.txt was no rename source.
    ASSERT_TRUE(unstage_file(repo(), "copy.txt"));
    EXPECT_EQ(cached(), "T\tfile.txt\n");
}

TEST_F(Ops, WithoutRenameDetectionEachSideIsUnstagedByItself) {
    // With this setting git lists the move as a separate deletion and addition, although the
    // contents are identical. Unstaging has to follow the same setting, otherwise it would touch
    // file.txt, which the user sees as an unrelated entry.
    g({"config", "status.renames", "false"});
    g({"mv", "file.txt", "moved.txt"});
    EXPECT_EQ(g({"status", "--porcelain"}), "D  file.txt\nA  moved.txt\n");
    // As `git restore --staged moved.txt`: the deletion stays staged.
    ASSERT_TRUE(unstage_file(repo(), "moved.txt"));
    EXPECT_EQ(g({"status", "--porcelain"}), "D  file.txt\n?? moved.txt\n");
}
