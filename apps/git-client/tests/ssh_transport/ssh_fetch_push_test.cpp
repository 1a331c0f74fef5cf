// Fetch and push through libgit2 with the program's SSH transport against a
// real sshd and ssh-agent, checked with git on the server side.
#include <gtest/gtest.h>

#include "ssh_transport/ssh_fixture.hpp"
#include "support/git_sandbox.hpp"

using namespace test_support;
using namespace ssh_test;

namespace {

// The client starts as an empty repository without a remote, so each test adds origin itself and
// everything it then holds from the server has come through libgit2.
class SshRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        peers();
        write_known_hosts(peers().server->known_hosts_line() + "\n");
        agent_env_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", peers().agent->socket_path());
        server_repo_ = make_server_repo(dir_.path(), "srv");
        client_ = dir_ / "client";
        git_init(client_);
    }

    TempDir dir_{"gc-ssh-remote"};
    std::unique_ptr<ScopedEnv> agent_env_;
    std::filesystem::path server_repo_;
    std::filesystem::path client_;
};

TEST_F(SshRemoteTest, FetchOverSshUrlBringsTheServerBranch) {
    git(client_, {"remote", "add", "origin", ssh_url(server_repo_)});
    // An empty string means success; on failure the server's log is printed next to libgit2's
    // message.
    ASSERT_EQ(libgit2_fetch(client_), "") << peers().server->log();
    EXPECT_EQ(git_line(client_, {"rev-parse", "refs/remotes/origin/main"}),
              git_line(server_repo_, {"rev-parse", "refs/heads/main"}));
}

TEST_F(SshRemoteTest, PushOverSshUrlUpdatesTheServer) {
    git(client_, {"remote", "add", "origin", ssh_url(server_repo_)});
    ASSERT_EQ(libgit2_fetch(client_), "");
    // The client's main has no commit yet. Resetting it to the fetched branch makes the next
    // commit a child of the server's tip, so the push is a fast-forward; this needs the fetch
    // above.
    git(client_, {"reset", "-q", "--hard", "origin/main"});
    const std::string pushed = commit_file(client_, "b.txt", "b\n", "second");
    ASSERT_EQ(libgit2_push(client_, "refs/heads/main:refs/heads/main"), "") << peers().server->log();
    EXPECT_EQ(git_line(server_repo_, {"rev-parse", "refs/heads/main"}), pushed);
    // git_line throws when fsck fails, and the comparison also catches findings printed with a
    // zero status.
    EXPECT_EQ(git_line(server_repo_, {"fsck", "--no-progress"}), "");
}

}  // namespace
