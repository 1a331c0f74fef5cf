/*
 * Pulls through run_remote in throwaway repositories and checks both the outcome and what is left
 * behind. A RemoteRepos gives each test a working clone and a second clone through which the
 * remote can move ahead; the test arranges local state, pulls, and reads branch, index, files and
 * reflog back with git. From run_remote, nullopt means the pull went through and a text is the
 * reason it did not. Where git's own behaviour is the measure, git pull --ff-only runs as well,
 * usually on a copy of the working clone made before our pull.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "remote/remote_fixture.hpp"

namespace remote_test {
namespace {

using git_client::RemoteKind;
namespace fs = std::filesystem;
using test_support::commit_file;
using test_support::git;
using test_support::git_result;
using test_support::git_line;
using test_support::read_file;
using test_support::write_file;

// Every log entry of main, as commit id and message. Comparing it before and after also catches a
// branch that was moved and put back, or an entry written for no change, which the branch's id
// alone would not show.
std::string reflog(const std::filesystem::path& repo) { return git(repo, {"reflog", "show", "--format=%H %gs", "main"}); }

TEST(Pull, UpToDateChangesNothing) {
    RemoteRepos repos;
    // Gives the status an entry, so the comparison below is not between two empty texts.
    write_file(repos.work / "notes.txt", "untracked work\n");
    const std::string log_before = reflog(repos.work);
    const std::string head_before = git_line(repos.work, {"rev-parse", "HEAD"});
    const std::string status_before = git(repos.work, {"status", "--porcelain"});

    EXPECT_EQ(run_remote(repos.work, RemoteKind::Pull), std::nullopt);
    EXPECT_EQ(reflog(repos.work), log_before);
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "HEAD"}), head_before);
    EXPECT_EQ(git(repos.work, {"status", "--porcelain"}), status_before);
    EXPECT_EQ(read_file(repos.work / "notes.txt"), "untracked work\n");
}

TEST(Pull, FastForwardMovesTheBranchAndTheFiles) {
    RemoteRepos repos;
    repos.advance_remote("README.md", "hello again\n");
    // The remote is now two commits ahead. Only the second id is kept, as one pull has to reach
    // the tip.
    const std::string id = repos.advance_remote("src/new.txt", "new\n");
    // Unrelated local work survives the fast-forward, staged or not.
    write_file(repos.work / "scratch.txt", "mine\n");
    write_file(repos.work / "staged.txt", "staged\n");
    git(repos.work, {"add", "staged.txt"});

    EXPECT_EQ(run_remote(repos.work, RemoteKind::Pull), std::nullopt);
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "main"}), id);
    EXPECT_EQ(git_line(repos.work, {"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(read_file(repos.work / "README.md"), "hello again\n");
    EXPECT_EQ(read_file(repos.work / "src/new.txt"), "new\n");
    // Lists nothing but our own two files: README.md and src/new.txt are absent because the index
    // was updated along with the files. staged.txt is still staged.
    EXPECT_EQ(git(repos.work, {"status", "--porcelain"}), "A  staged.txt\n?? scratch.txt\n");
    EXPECT_EQ(git_line(repos.work, {"reflog", "show", "-1", "--format=%H %gs", "main"}), id + " pull: fast-forward");
}

TEST(Pull, DivergedBranchIsRefused) {
    RemoteRepos repos;
    repos.advance_remote("theirs.txt", "theirs\n");
    // Both sides now have a commit on the same parent, so neither contains the other. They touch
    // different files, so the refusal comes from the history and not from clashing content.
    const std::string mine = test_support::commit_file(repos.work, "mine.txt", "mine\n", "local work");

    EXPECT_EQ(run_remote(repos.work, RemoteKind::Pull), "non-fast-forward: main has diverged from its upstream");
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "HEAD"}), mine);
    EXPECT_FALSE(std::filesystem::exists(repos.work / "theirs.txt"));
}

TEST(Pull, LocalChangeInTheWayIsRefusedAndTheBranchStays) {
    RemoteRepos repos;
    const std::string before = git_line(repos.work, {"rev-parse", "main"});
    const std::string log_before = reflog(repos.work);
    repos.advance_remote("README.md", "upstream edit\n");
    write_file(repos.work / "README.md", "my unsaved edit\n");

    auto text = run_remote(repos.work, RemoteKind::Pull);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("cannot pull over local changes: ", 0), 0u) << *text;
    // The error keeps libgit2's own code, GIT_ECONFLICT, after the prefix.
    EXPECT_NE(text->find("code=Conflict (-13)"), std::string::npos) << *text;
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "main"}), before);
    EXPECT_EQ(reflog(repos.work), log_before);
    EXPECT_EQ(read_file(repos.work / "README.md"), "my unsaved edit\n");
}

// Staged work on a path the fast-forward changes: the pull goes ahead exactly
// when `git pull --ff-only` does and leaves what git leaves; a refused pull
// keeps the index and the branch as they were.
TEST(Pull, StagedWorkOnUpdatedPathsFollowsGit) {
    using Step = std::function<void(const fs::path&)>;
    // `remote` and `local` work in separate clones and meet only when the working clone pulls. No
    // expected result is stored, as git's result on a copy supplies it.
    struct Case {
        const char* name;
        Step remote;  // in the other clone, before its push
        Step local;   // in the working clone
    };
    const Step edit_readme = [](const fs::path& other) { commit_file(other, "README.md", "upstream edit\n", "edit"); };
    // In the first case the file matches HEAD and only the index differs, so a check of files
    // against HEAD would miss the staged text. The last two stage just what the update brings,
    // where there is nothing to lose.
    const Case cases[] = {
        {"staged edit, file edited back to HEAD's content", edit_readme,
         [](const fs::path& work) {
             write_file(work / "README.md", "staged\n");
             git(work, {"add", "README.md"});
             write_file(work / "README.md", "hello\n");
         }},
        {"staged mode change", edit_readme,
         [](const fs::path& work) { git(work, {"update-index", "--chmod=+x", "README.md"}); }},
        {"staged as the update brings it", edit_readme,
         [](const fs::path& work) {
             write_file(work / "README.md", "upstream edit\n");
             git(work, {"add", "README.md"});
         }},
        {"staged deletion of a file the update deletes",
         [](const fs::path& other) {
             git(other, {"rm", "-q", "README.md"});
             git(other, {"commit", "-q", "-m", "remove"});
         },
         [](const fs::path& work) { git(work, {"rm", "-q", "README.md"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteRepos repos;
        c.remote(repos.other);
        git(repos.other, {"push", "-q", "origin", "main"});
        c.local(repos.work);
        // Copied after the local step and before either pull, so git and our code start from the
        // same index, files and branch.
        const fs::path by_git = repos.dir / "by-git";
        fs::copy(repos.work, by_git, fs::copy_options::recursive);
        // Git's exit code picks the branch taken below, so the test states agreement with git and
        // not a fixed answer for each case.
        const bool git_pulls = git_result(by_git, {"pull", "-q", "--ff-only"}).exit_code == 0;
        const std::string index_before = git(repos.work, {"ls-files", "-s"});
        const std::string head_before = git_line(repos.work, {"rev-parse", "HEAD"});

        const auto text = run_remote(repos.work, RemoteKind::Pull);
        if (git_pulls) {
            EXPECT_EQ(text, std::nullopt);
            // ls-files -s prints mode, blob id and stage for each path, so a lost mode change
            // shows up here as well as lost content.
            EXPECT_EQ(git(repos.work, {"ls-files", "-s"}), git(by_git, {"ls-files", "-s"}));
            EXPECT_EQ(git(repos.work, {"status", "--porcelain"}), git(by_git, {"status", "--porcelain"}));
        } else {
            ASSERT_TRUE(text);
            EXPECT_EQ(text->rfind("cannot pull over local changes: ", 0), 0u) << *text;
            EXPECT_EQ(git(repos.work, {"ls-files", "-s"}), index_before);
            EXPECT_EQ(git_line(repos.work, {"rev-parse", "HEAD"}), head_before);
        }
    }
}

TEST(Pull, HeldIndexLockRefusesBeforeAnyFileChanges) {
    RemoteRepos repos;
    const std::string before = git_line(repos.work, {"rev-parse", "main"});
    repos.advance_remote("README.md", "upstream edit\n");
    // An existing index.lock is how git marks the index as being written by another process. Even
    // an empty file holds the lock.
    write_file(repos.work / ".git/index.lock", "");
    EXPECT_NE(git_result(repos.work, {"pull", "-q", "--ff-only"}).exit_code, 0);

    EXPECT_EQ(run_remote(repos.work, RemoteKind::Pull), "cannot pull: the index is locked (index.lock exists)");
    fs::remove(repos.work / ".git/index.lock");
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "main"}), before);
    // Had the pull looked at the lock only after the checkout, README.md would hold the upstream
    // edit here and the status would list it.
    EXPECT_EQ(read_file(repos.work / "README.md"), "hello\n");
    EXPECT_EQ(git(repos.work, {"status", "--porcelain"}), "");
}

// Upstream turns the folder src/ into a file while an untracked file of ours
// is in it: git refuses before writing anything, and so does the pull.
TEST(Pull, UntrackedFileInAFolderTheUpstreamReplacesStopsItFirst) {
    RemoteRepos repos;
    repos.advance_remote("src/old.txt", "old\n");
    // Brings src/old.txt into the working clone first, so that src/ is a real folder there when
    // the next update replaces it.
    git(repos.work, {"pull", "-q", "--ff-only"});
    // Removing the last tracked file also removes the folder, which frees the name for the file
    // that advance_remote writes at src.
    git(repos.other, {"rm", "-q", "-r", "src"});
    write_file(repos.other / "README.md", "hello again\n");
    repos.advance_remote("src", "a file now\n");
    write_file(repos.work / "src" / "mine.txt", "mine\n");
    const std::filesystem::path copy = repos.dir / "copy";
    std::filesystem::copy(repos.work, copy, std::filesystem::copy_options::recursive);
    EXPECT_NE(test_support::git_result(copy, {"pull", "-q", "--ff-only"}).exit_code, 0);
    const std::string head = git_line(repos.work, {"rev-parse", "HEAD"});

    auto text = run_remote(repos.work, RemoteKind::Pull);
    ASSERT_TRUE(text);
    // The message has to name the file in the way, so that the user knows what to move.
    EXPECT_NE(text->find("src/mine.txt"), std::string::npos) << *text;
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(git(repos.work, {"status", "--porcelain"}), git(copy, {"status", "--porcelain"}));
    // The old text in both files shows that the refusal came before any part of the update was
    // written.
    EXPECT_EQ(read_file(repos.work / "README.md"), "hello\n");
    EXPECT_EQ(read_file(repos.work / "src" / "old.txt"), "old\n");
}

TEST(Pull, NeedsABranchWithAnUpstream) {
    RemoteRepos repos;
    // A branch made from a local one gets no upstream by default, even though main has one.
    git(repos.work, {"checkout", "-q", "-b", "topic"});
    auto text = run_remote(repos.work, RemoteKind::Pull);
    ASSERT_TRUE(text);
    // Only the start is compared, as the text after the colon gives the underlying error.
    EXPECT_EQ(text->rfind("branch topic has no upstream: ", 0), 0u) << *text;

    git(repos.work, {"checkout", "-q", "--detach"});
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Pull), "not on a branch — cannot pull");
}

// One state that git leaves behind when an operation is not finished. `arrange` creates it in the
// working clone, `refusal` is the whole expected message, and `name` becomes part of the test
// name, so it may hold only letters, digits and underscores.
struct UnfinishedCase {
    const char* name;
    std::function<void(const std::filesystem::path& work)> arrange;
    const char* refusal;
};

class PullWhileUnfinished : public ::testing::TestWithParam<UnfinishedCase> {};

// Where git pull refuses (a fast-forward is there to take), the pull is
// refused and HEAD, the files and the state files stay as git leaves them.
TEST_P(PullWhileUnfinished, RefusedAsGitPullRefuses) {
    const UnfinishedCase& c = GetParam();
    RemoteRepos repos;
    // Comes before `arrange`, so there is always something to pull and the refusal cannot be
    // mistaken for a branch that is up to date.
    repos.advance_remote("upstream.txt", "upstream\n");
    c.arrange(repos.work);
    // Git pulls in the copy, so its fetch and its refusal leave the clone under test alone.
    const std::filesystem::path copy = repos.dir / "copy";
    std::filesystem::copy(repos.work, copy, std::filesystem::copy_options::recursive);
    EXPECT_NE(test_support::git_result(copy, {"pull", "-q", "--ff-only"}).exit_code, 0);
    const std::string head = git_line(repos.work, {"rev-parse", "HEAD"});

    EXPECT_EQ(run_remote(repos.work, RemoteKind::Pull), c.refusal);
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "HEAD"}), head);
    // Where git fetched before refusing, so did we.
    EXPECT_EQ(git(repos.work, {"status"}), git(copy, {"status"}));
    EXPECT_FALSE(std::filesystem::exists(repos.work / "upstream.txt"));
}

// The function at the end names each test after its case, as in
// States/PullWhileUnfinished.RefusedAsGitPullRefuses/merge_without_conflicts, instead of by
// number.
INSTANTIATE_TEST_SUITE_P(
    States, PullWhileUnfinished,
    ::testing::Values(
        UnfinishedCase{"merge_without_conflicts",
                       [](const std::filesystem::path& w) {
                           git(w, {"checkout", "-q", "-b", "side"});
                           test_support::commit_file(w, "side.txt", "side\n", "side");
                           git(w, {"checkout", "-q", "main"});
                           // side is directly ahead of main, so a plain merge would just
                           // fast-forward. --no-ff forces a real merge and --no-commit stops it
                           // before the commit, which leaves MERGE_HEAD without any conflict.
                           git(w, {"merge", "-q", "--no-commit", "--no-ff", "side"});
                       },
                       "you have not concluded your merge (MERGE_HEAD exists); commit or abort it before pulling"},
        UnfinishedCase{"conflicts_from_a_stash",
                       [](const std::filesystem::path& w) {
                           write_file(w / "README.md", "stashed\n");
                           git(w, {"stash", "-q"});
                           write_file(w / "README.md", "staged\n");
                           git(w, {"add", "README.md"});
                           // README.md was hello in the base, is stashed in the stash and staged
                           // in the index, so applying conflicts. git_result is used because the
                           // command is meant to fail. A stash leaves no MERGE_HEAD, so only the
                           // unmerged index entries can give this state away.
                           test_support::git_result(w, {"stash", "apply"});
                       },
                       "pulling is not possible because you have unmerged files; resolve them first"},
        UnfinishedCase{"cherry_pick_awaiting_its_commit",
                       [](const std::filesystem::path& w) {
                           git(w, {"checkout", "-q", "--orphan", "loose"});
                           // An orphan branch starts with the index and files of the branch it
                           // left; they are cleared so that loose shares nothing with main.
                           git(w, {"rm", "-q", "-rf", "."});
                           test_support::commit_file(w, "y.txt", "y\n", "y");
                           test_support::commit_file(w, "y.txt", "y2\n", "y2");
                           git(w, {"checkout", "-q", "main"});
                           // Picks only the tip, which changes y.txt from y to y2. main has no
                           // y.txt, so the pick stops with a conflict and leaves CHERRY_PICK_HEAD.
                           test_support::git_result(w, {"cherry-pick", "loose"});
                           // Settles the conflict by dropping the file. No unmerged entry remains,
                           // so the refusal has to come from CHERRY_PICK_HEAD and not from the
                           // check for unmerged files.
                           git(w, {"rm", "-q", "y.txt"});
                       },
                       "you have not concluded your cherry-pick (CHERRY_PICK_HEAD exists); commit or abort it before "
                       "pulling"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remote_test
