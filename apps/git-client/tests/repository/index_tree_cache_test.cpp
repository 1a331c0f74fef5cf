// The index's record of its own tree tells "nothing staged" without reading
// HEAD's trees; it must never say so while something is staged, whatever
// state git left the index in.
#include <gtest/gtest.h>

#include <functional>

#include "git_parity.hpp"
#include "repository/git_handles.hpp"
#include "repository/index_tree_cache.hpp"
#include "repository/open_repository.hpp"
#include "repository/snapshot.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Commits a file at the top level and one in a subdirectory, so the tree the index records has a
// nested tree in it. After this, index, HEAD and working tree agree.
void base(const fs::path& w) {
    git_init(w);
    write_file(w / "a.txt", "one\ntwo\n");
    write_file(w / "dir/b.txt", "bee\n");
    git(w, {"add", "."});
    git(w, {"commit", "-qm", "base"});
}

// Opens the repository afresh, so the answer comes from the index as git left it on disk. The
// guard is declared first and so destroyed last, after the repository handle. A repository that
// does not open gives false, the same as an index that cannot tell.
bool matches_head(const fs::path& w) {
    Libgit2Guard libgit2;
    auto repo = open_repository(w.string());
    return repo && index_matches_head(repo->get());
}

// With --quiet git prints nothing and answers by exit code: 0 when the index equals HEAD, 1 when
// it differs.
bool git_sees_nothing_staged(const fs::path& w) {
    return git_result(w, {"diff", "--cached", "--quiet"}).exit_code == 0;
}

// A false in matches does not always mean that something is staged. In the split index case
// everything is committed, yet "no" is expected, because "no" also covers an index that cannot
// tell.
struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool matches;  // what the index must answer
};

TEST(IndexTreeCache, TellsNothingStagedOnlyWhenGitAgrees) {
    const std::vector<Case> cases = {
        {"just committed", [](const fs::path&) {}, true},
        {"edited, not staged", [](const fs::path& w) { write_file(w / "a.txt", "edited\n"); }, true},
        {"untracked file", [](const fs::path& w) { write_file(w / "new.txt", "new\n"); }, true},
        {"edit staged",
         [](const fs::path& w) {
             write_file(w / "dir/b.txt", "staged\n");
             git(w, {"add", "dir/b.txt"});
         },
         false},
        {"mode change staged",
         [](const fs::path& w) { git(w, {"update-index", "--chmod=+x", "a.txt"}); },
         false},
        {"deletion staged", [](const fs::path& w) { git(w, {"rm", "-q", "--cached", "a.txt"}); }, false},
        {"intent to add", [](const fs::path& w) {
             write_file(w / "later.txt", "later\n");
             // With -N the path enters the index without its content, so the index has an entry
             // that HEAD's tree lacks.
             git(w, {"add", "-N", "later.txt"});
         },
         false},
        {"staged, then unstaged again",
         [](const fs::path& w) {
             write_file(w / "a.txt", "edited\n");
             git(w, {"add", "a.txt"});
             git(w, {"reset", "-q", "--", "a.txt"});
         },
         false},  // git need not rebuild the record; either answer would be right, "no" is what it gives
        {"index version 4",
         [](const fs::path& w) {
             // Version 4 shortens each path against the one before it, so entries cannot be
             // stepped over as in versions 2 and 3. The commit that follows leaves nothing staged.
             git(w, {"update-index", "--index-version", "4"});
             write_file(w / "dir/c.txt", "sea\n");
             git(w, {"add", "dir/c.txt"});
             git(w, {"commit", "-qm", "more"});
         },
         true},
        {"split index",
         [](const fs::path& w) {
             // A split index keeps entries in a second, shared file, so .git/index alone does not
             // list the whole tree.
             git(w, {"update-index", "--split-index"});
             write_file(w / "dir/c.txt", "sea\n");
             git(w, {"add", "dir/c.txt"});
             git(w, {"commit", "-qm", "more"});
         },
         false},
        {"conflict",
         [](const fs::path& w) {
             // Both branches rewrite a.txt from the same base, so the merge stops and leaves
             // several stages of a.txt in the index. It exits non-zero, hence git_result.
             git(w, {"checkout", "-qb", "side"});
             write_file(w / "a.txt", "side\n");
             git(w, {"commit", "-qam", "side"});
             git(w, {"checkout", "-q", "main"});
             write_file(w / "a.txt", "main\n");
             git(w, {"commit", "-qam", "main"});
             (void)git_result(w, {"merge", "-q", "side"});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path w = dir / "w";
        base(w);
        c.make(w);
        const bool matches = matches_head(w);
        // A wrong "yes" would hide staged changes, so each "yes" is checked with git; a "no" is
        // compared just with the table.
        if (matches) {
            EXPECT_TRUE(git_sees_nothing_staged(w)) << "said nothing is staged while git shows staged changes";
        }
        EXPECT_EQ(matches, c.matches);
        // Whichever way the status is read, the snapshot says what git says.
        auto snapshot = load_snapshot(w.string());
        // ASSERT leaves the whole test, so the cases after a failed load do not run.
        ASSERT_TRUE(snapshot);
        for (const auto& m : repo_test::compare_with_git(w, *snapshot)) {
            ADD_FAILURE() << m.field << "\n  ours: " << m.ours << "\n  git:  " << m.git;
        }
    }
}

TEST(IndexTreeCache, ACutOrDamagedIndexTellsNothing) {
    TempDir dir;
    const fs::path w = dir / "w";
    base(w);
    const std::string bytes = read_file(w / ".git/index");
    ASSERT_TRUE(index_root_tree(bytes)) << "the whole index records its tree";
    // The view ends at the cut, but the remaining bytes still lie behind it in memory. A reader
    // that ignored the length would find a whole index there and fail the check.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // Reading stops inside the given bytes; no prefix passes for a whole index.
        EXPECT_FALSE(index_root_tree(std::string_view(bytes.data(), cut))) << "cut at " << cut;
    }
    std::string damaged = bytes;
    // The version is a big-endian number in bytes 4 to 7, after the four signature bytes. Changing
    // its high byte turns a stored 2 into 0x09000002.
    damaged[4] = 9;  // an unknown version
    EXPECT_FALSE(index_root_tree(damaged));
    EXPECT_FALSE(index_root_tree("not an index at all"));
}

}  // namespace
