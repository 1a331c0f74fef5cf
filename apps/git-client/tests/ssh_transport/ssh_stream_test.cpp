// The SSH session's stream rules against the real sshd, with shell commands
// standing in for the Git programs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ssh_transport/ssh_fixture.hpp"
#include "ssh_transport/ssh_session.hpp"

using namespace test_support;
using namespace ssh_test;
using git_client::SshConnectParams;
using git_client::SshSession;

namespace {

class SshStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        peers();
        write_known_hosts(peers().server->known_hosts_line() + "\n");
        agent_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", peers().agent->socket_path());
    }

    std::unique_ptr<SshSession> open(const std::string& command) {
        SshConnectParams params{current_user_name(), "127.0.0.1", peers().server->port(), command};
        auto session = SshSession::connect(params);
        EXPECT_TRUE(session.has_value()) << (session ? "" : session.error());
        return session ? std::move(*session) : nullptr;
    }

    // Reads to the end (or the first error) in chunks of `chunk` bytes.
    static std::string drain(SshSession& s, size_t chunk, std::string* error = nullptr) {
        std::string out;
        std::vector<char> buf(chunk);
        for (;;) {
            auto n = s.read(buf.data(), buf.size());
            if (!n) {
                if (error) *error = n.error();
                return out;
            }
            if (*n == 0) return out;
            out.append(buf.data(), *n);
        }
    }

    std::unique_ptr<ScopedEnv> agent_;
};

TEST_F(SshStreamTest, OneByteReadsLoseNothing) {
    // Large enough to arrive in many channel messages.
    auto s = open("seq 1 20000");
    ASSERT_TRUE(s);
    std::string expected;
    for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\n";
    std::string error;
    EXPECT_EQ(drain(*s, 1, &error), expected);
    EXPECT_EQ(error, "");
    char c;
    auto again = s->read(&c, 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0u);
}

TEST_F(SshStreamTest, EmptyReadAndWriteTouchNothing) {
    auto s = open("cat");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s->read(nullptr, 0), 0u);
    EXPECT_EQ(*s->write(nullptr, 0), 0u);
}

TEST_F(SshStreamTest, WritesReachTheCommand) {
    auto s = open("head -c 300000");
    ASSERT_TRUE(s);
    const std::string payload(300000, 'g');
    auto written = s->write(payload.data(), payload.size());
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, payload.size());
    EXPECT_EQ(drain(*s, 65536), payload);
}

TEST_F(SshStreamTest, ExitStatusAndSignals) {
    struct Case {
        const char* command;
        const char* output;
        const char* error;
    } cases[] = {
        {"printf ok; exit 0", "ok", ""},
        {"printf partial; echo noise >&2; exit 3", "partial", "remote Git command exited with status 3"},
        {"kill -9 $$", "", "remote rejected or terminated the Git command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto s = open(c.command);
        ASSERT_TRUE(s);
        std::string error;
        EXPECT_EQ(drain(*s, 7, &error), c.output);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(SshStreamTest, ShutdownClosesTheStream) {
    auto s = open("cat");
    ASSERT_TRUE(s);
    s->shutdown();
    s->shutdown();  // only once has any effect
    auto w = s->write("x", 1);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error(), "SSH session is closed");
    char c;
    EXPECT_EQ(*s->read(&c, 1), 0u);
}

TEST_F(SshStreamTest, SilentServerTimesOut) {
    // A listener that accepts (kernel backlog) and never speaks.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    git_client::SshLimits limits;
    limits.connect = std::chrono::milliseconds(500);
    SshConnectParams params{"u", "127.0.0.1", ntohs(addr.sin_port), "git-upload-pack 'x'"};
    const auto started = std::chrono::steady_clock::now();
    auto session = SshSession::connect(params, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), "SSH connection or authentication timed out");
    EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace

namespace {

TEST(SshHostKeyTypes, ServersWithOtherHostKeysAreVerified) {
    SshPeers& p = ssh_test::peers();
    ScopedEnv agent("SSH_AUTH_SOCK", p.agent->socket_path());
    for (const char* type : {"rsa", "ecdsa"}) {
        SCOPED_TRACE(type);
        SshServer server(type);
        server.authorize(p.ed25519);
        SshConnectParams params{current_user_name(), "127.0.0.1", server.port(), "printf ok"};

        write_known_hosts(server.known_hosts_line() + "\n");
        auto session = SshSession::connect(params);
        ASSERT_TRUE(session.has_value()) << session.error() << server.log();
        char buf[8];
        auto n = (*session)->read(buf, sizeof buf);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(std::string(buf, *n), "ok");
    }
}

}  // namespace
