#include <gtest/gtest.h>

#include "remote/remote_fixture.hpp"
#include "remote/remote_operations.hpp"

namespace remote_test {
namespace {

using git_client::RemoteKind;
using test_support::git;
using test_support::git_line;

TEST(Fetch, BringsTheRemoteBranchIntoTheTrackingReference) {
    RemoteRepos repos;
    const std::string id = repos.advance_remote("a.txt", "a\n");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch), std::nullopt);
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "refs/remotes/origin/main"}), id);
    // Fetch leaves the local branch alone.
    EXPECT_NE(git_line(repos.work, {"rev-parse", "main"}), id);
}

// As git does, a relative path is taken from the top of the work tree, not
// from the current directory of the process.
TEST(Fetch, RelativePathIsTakenFromTheWorkTree) {
    RemoteRepos repos;
    git(repos.work, {"remote", "set-url", "origin", "../remote.git"});
    const std::string id = repos.advance_remote("a.txt", "a\n");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch), std::nullopt);
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "refs/remotes/origin/main"}), id);
}

TEST(Fetch, ChoosesOriginThenTheFirstRemote) {
    RemoteRepos repos;
    // "upstream" points nowhere: using it would fail.
    git(repos.work, {"remote", "add", "upstream", (repos.dir / "missing.git").string()});
    auto used = git_client::fetch(repos.work.string(), std::nullopt);
    ASSERT_TRUE(used) << used.error().render();
    EXPECT_EQ(*used, "origin");

    git(repos.work, {"remote", "remove", "origin"});
    git(repos.work, {"remote", "rename", "upstream", "mirror"});
    git(repos.work, {"remote", "add", "zzz", repos.bare.string()});
    git(repos.work, {"remote", "set-url", "mirror", repos.bare.string()});
    used = git_client::fetch(repos.work.string(), std::nullopt);
    ASSERT_TRUE(used) << used.error().render();
    EXPECT_EQ(*used, "mirror");
}

TEST(Fetch, RemoteChoiceFailures) {
    RemoteRepos repos;
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch, "nope"), "no remote named nope");
    git(repos.work, {"remote", "remove", "origin"});
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch), "no remotes configured");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Push), "no remotes configured");
}

TEST(Fetch, TransportFailureNamesTheRemoteAndLibgit2Error) {
    RemoteRepos repos;
    git(repos.work, {"remote", "set-url", "origin", (repos.dir / "gone.git").string()});
    auto text = run_remote(repos.work, RemoteKind::Fetch);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("git fetch origin: ", 0), 0u) << *text;
    EXPECT_NE(text->find("; class="), std::string::npos) << *text;
}

TEST(Fetch, OutsideARepositoryReportsTheOpenFailure) {
    test_support::TempDir empty;
    auto text = run_remote(empty.path(), RemoteKind::Fetch);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("no git repository at or above " + empty.str() + ": ", 0), 0u) << *text;
}

}  // namespace
}  // namespace remote_test
