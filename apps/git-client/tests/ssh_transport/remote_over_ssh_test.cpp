// Fetch, pull and push through the program's remote operations over SSH,
// against the real sshd and agent, checked with git on both sides.
#include <gtest/gtest.h>

#include "remote/remote_operations.hpp"
#include "ssh_transport/ssh_fixture.hpp"
#include "support/git_sandbox.hpp"

using namespace test_support;
using namespace ssh_test;

namespace {

// Each test gets its own server repository and client clone under dir_, while the sshd and agent
// behind peers() are shared by the tests. Git itself works on the server by plain path, so only
// the program's own operations go over SSH.
class RemoteOverSshTest : public ::testing::Test {
protected:
    void SetUp() override {
        peers();
        // Must precede the first remote operation, which checks the server's host key against this
        // file.
        write_known_hosts(peers().server->known_hosts_line() + "\n");
        agent_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", peers().agent->socket_path());
        server_ = make_server_repo(dir_.path(), "srv");
        git(dir_.path(), {"clone", "-q", server_.string(), client_.string()});
        git(client_, {"remote", "set-url", "origin", ssh_url(server_)});
    }

    // A commit on the server's main made from a second clone.
    std::string advance_server(const std::string& file) {
        // The folder is named after the file, so calls within one test need different names: git
        // will not clone into a folder that already has content.
        const auto other = dir_ / ("other-" + file);
        git(dir_.path(), {"clone", "-q", server_.string(), other.string()});
        const std::string id = commit_file(other, file, file + "\n", "add " + file);
        git(other, {"push", "-q", "origin", "main"});
        return id;
    }

    // Declared before client_, whose initializer uses it; members are initialized in declaration
    // order.
    TempDir dir_{"gc-remote-ssh"};
    std::unique_ptr<ScopedEnv> agent_;
    std::filesystem::path server_;
    std::filesystem::path client_ = dir_ / "client";
};

TEST_F(RemoteOverSshTest, FetchThenPullFastForwards) {
    const std::string id = advance_server("fetched.txt");
    auto fetched = git_client::fetch(client_.string(), std::nullopt);
    ASSERT_TRUE(fetched.has_value()) << fetched.error().render();
    EXPECT_EQ(*fetched, "origin");
    EXPECT_EQ(git_line(client_, {"rev-parse", "refs/remotes/origin/main"}), id);
    // A fetch moves the remote-tracking branch only, so HEAD stays at the older commit.
    EXPECT_NE(git_line(client_, {"rev-parse", "HEAD"}), id);

    // This clone already contains the first commit, so id2 descends from the client's HEAD and the
    // pull ends exactly on id2, without a merge commit.
    const std::string id2 = advance_server("pulled.txt");
    auto pulled = git_client::pull(client_.string(), std::nullopt);
    ASSERT_TRUE(pulled.has_value()) << pulled.error().render();
    EXPECT_EQ(git_line(client_, {"rev-parse", "HEAD"}), id2);
    EXPECT_EQ(read_file(client_ / "pulled.txt"), "pulled.txt\n");
    EXPECT_EQ(git_line(client_, {"status", "--porcelain"}), "");
}

// A refspec into refs/heads/ makes the fetch read the server's references
// first (to keep checked-out branches still); the fetch then goes on.
TEST_F(RemoteOverSshTest, FetchIntoLocalBranches) {
    // With --add the default refspec stays in force, so one fetch updates both
    // refs/heads/mirror/main and refs/remotes/origin/main.
    git(client_, {"config", "--add", "remote.origin.fetch", "+refs/heads/*:refs/heads/mirror/*"});
    const std::string id = advance_server("mirrored.txt");
    auto fetched = git_client::fetch(client_.string(), std::nullopt);
    ASSERT_TRUE(fetched.has_value()) << fetched.error().render();
    EXPECT_EQ(git_line(client_, {"rev-parse", "refs/heads/mirror/main"}), id);
    EXPECT_EQ(git_line(client_, {"rev-parse", "refs/remotes/origin/main"}), id);

    // This refspec maps main onto itself, the branch checked out in the client. The refusal covers
    // the whole fetch: origin/main stays at id although the server has moved on.
    git(client_, {"config", "--add", "remote.origin.fetch", "+refs/heads/*:refs/heads/*"});
    advance_server("refused.txt");
    fetched = git_client::fetch(client_.string(), std::nullopt);
    ASSERT_FALSE(fetched.has_value());
    EXPECT_EQ(fetched.error().render(),
              "git fetch origin: refusing to fetch into branch refs/heads/main, which is checked out");
    EXPECT_EQ(git_line(client_, {"rev-parse", "refs/remotes/origin/main"}), id);
}

TEST_F(RemoteOverSshTest, PushUpdatesTheServerBranch) {
    const std::string id = commit_file(client_, "pushed.txt", "p\n", "push me");
    auto pushed = git_client::push(client_.string(), std::nullopt);
    ASSERT_TRUE(pushed.has_value()) << pushed.error().render();
    EXPECT_EQ(git_line(server_, {"rev-parse", "refs/heads/main"}), id);
    // git_line drops the trailing newline, so the stored "p\n" compares as "p".
    EXPECT_EQ(git_line(server_, {"cat-file", "-p", id + ":pushed.txt"}), "p");
}

TEST_F(RemoteOverSshTest, TransportFailureReadsWithItsContext) {
    git(client_, {"remote", "add", "gone", ssh_url(dir_ / "gone.git")});
    auto fetched = git_client::fetch(client_.string(), std::string("gone"));
    ASSERT_FALSE(fetched.has_value());
    const std::string text = fetched.error().render();
    // Searching backwards from position 0 matches only a prefix; the rest of the message is left
    // open and printed on failure.
    EXPECT_EQ(text.rfind("git fetch gone: remote Git command exited with status 128", 0), 0u) << text;
}

}  // namespace
