/*
 * Runs pull through the worker against real repositories and compares the result with what the git
 * command line reports. Each test sets up one relation between the work clone and its upstream
 * (equal, behind, diverged, blocked by a local edit, or no upstream), pulls, and then checks the
 * status text, the branch and, where they matter, the files. An absent text means success, and a
 * refusal must leave the branch and the user's files as they were.
 */
#include <gtest/gtest.h>

#include "remote/remote_fixture.hpp"

namespace remote_test {
namespace {

using git_client::RemoteKind;
using test_support::git;
using test_support::git_line;
using test_support::read_file;
using test_support::write_file;

// Ids and messages of all main's reflog entries. Comparing this text before and after also catches
// a branch that was moved and then put back, which rev-parse alone would miss.
std::string reflog(const std::filesystem::path& repo) { return git(repo, {"reflog", "show", "--format=%H %gs", "main"}); }

TEST(Pull, UpToDateChangesNothing) {
    RemoteRepos repos;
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
    // Two upstream commits, so the pull has to move main over both; id is the second one, where
    // main must end.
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
    // README.md and src/new.txt are absent from this list, which shows that the index moved along
    // with the files. Only the staged addition and the untracked file remain.
    EXPECT_EQ(git(repos.work, {"status", "--porcelain"}), "A  staged.txt\n?? scratch.txt\n");
    EXPECT_EQ(git_line(repos.work, {"reflog", "show", "-1", "--format=%H %gs", "main"}), id + " pull: fast-forward");
}

TEST(Pull, DivergedBranchIsRefused) {
    RemoteRepos repos;
    repos.advance_remote("theirs.txt", "theirs\n");
    // Each side now has one commit the other lacks, so neither is an ancestor of the other.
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
    // rfind with position 0 is a prefix test; the libgit2 detail that follows the prefix is
    // checked only for its code.
    EXPECT_EQ(text->rfind("cannot pull over local changes: ", 0), 0u) << *text;
    EXPECT_NE(text->find("code=Conflict (-13)"), std::string::npos) << *text;
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "main"}), before);
    EXPECT_EQ(reflog(repos.work), log_before);
    EXPECT_EQ(read_file(repos.work / "README.md"), "my unsaved edit\n");
}

TEST(Pull, NeedsABranchWithAnUpstream) {
    RemoteRepos repos;
    // Branching from local main sets no upstream, so topic has a name but nothing to pull from.
    git(repos.work, {"checkout", "-q", "-b", "topic"});
    auto text = run_remote(repos.work, RemoteKind::Pull);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("branch topic has no upstream: ", 0), 0u) << *text;

    git(repos.work, {"checkout", "-q", "--detach"});
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Pull), "not on a branch — cannot pull");
}

}  // namespace
}  // namespace remote_test
