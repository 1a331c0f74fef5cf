// The SSH session's stream rules against the real sshd, with shell commands
// standing in for the Git programs.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ssh_transport/ssh_fixture.hpp"
#include "ssh_transport/ssh_session.hpp"

using namespace test_support;
using namespace ssh_test;
using git_client::SshConnectParams;
using git_client::SshSession;

namespace {

// Opens SshSession directly, without libgit2, so tests choose the remote command, the read size
// and the limits themselves.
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
        // A failed connection is recorded here but does not end the test; callers must check for
        // null before they use the session.
        EXPECT_TRUE(session.has_value()) << (session ? "" : session.error());
        return session ? std::move(*session) : nullptr;
    }

    // Reads to the end (or the first error) in chunks of `chunk` bytes.
    static std::string drain(SshSession& s, size_t chunk, std::string* error = nullptr) {
        std::string out;
        std::vector<char> buf(chunk);
        for (;;) {
            auto n = s.read(buf.data(), buf.size());
            // A read has three outcomes: an error, 0 for the end of the stream, or a byte count.
            // Bytes received before an error are still returned, so a test can check both.
            if (!n) {
                if (error) *error = n.error();
                return out;
            }
            // A clean end leaves *error as the caller set it. chunk must be above zero, since an
            // empty read also gives 0 and would look like the end.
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
    // Comes to 108894 bytes: 18, 270, 3600, 45000 and 60006 for the numbers of one to five digits,
    // newlines included.
    for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\n";
    std::string error;
    EXPECT_EQ(drain(*s, 1, &error), expected);
    EXPECT_EQ(error, "");
    char c;
    // The end is lasting: another read gives 0 again and not an error.
    auto again = s->read(&c, 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0u);
}

TEST_F(SshStreamTest, EmptyReadAndWriteTouchNothing) {
    auto s = open("cat");
    ASSERT_TRUE(s);
    // cat has nothing to send yet, so a read that waited for data would hang here. The null
    // pointers must not be touched either.
    EXPECT_EQ(*s->read(nullptr, 0), 0u);
    EXPECT_EQ(*s->write(nullptr, 0), 0u);
}

TEST_F(SshStreamTest, WritesReachTheCommand) {
    // head exits after exactly this many bytes, so the stream ends without the client having to
    // close its side; cat would go on waiting for input.
    auto s = open("head -c 300000");
    ASSERT_TRUE(s);
    const std::string payload(300000, 'g');
    auto written = s->write(payload.data(), payload.size());
    ASSERT_TRUE(written.has_value()) << written.error();
    // One call takes the whole payload, even though head may already be sending bytes back.
    EXPECT_EQ(*written, payload.size());
    EXPECT_EQ(drain(*s, 65536), payload);
}

TEST_F(SshStreamTest, ExitStatusAndSignals) {
    // A nonzero status or a signal becomes a read error only after the output has been delivered,
    // and stderr is not mixed into that output. The last command makes the shell kill itself, so
    // there is no exit status to report.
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
        // "partial" is exactly 7 bytes long and fills one chunk, so the status has to surface on a
        // later read.
        EXPECT_EQ(drain(*s, 7, &error), c.output);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(SshStreamTest, ShutdownClosesTheStream) {
    auto s = open("cat");
    ASSERT_TRUE(s);
    // cat would otherwise wait for input forever. After the shutdown a write is an error, while a
    // read simply reports the end.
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
    // The port stays 0, so the kernel picks a free one and getsockname below tells which.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // From here on the kernel completes TCP connections by itself, so the client gets as far as
    // waiting for the SSH greeting.
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    git_client::SshLimits limits;
    limits.connect = std::chrono::milliseconds(500);
    // The user and command never matter, because no greeting arrives.
    SshConnectParams params{"u", "127.0.0.1", ntohs(addr.sin_port), "git-upload-pack 'x'"};
    const auto started = std::chrono::steady_clock::now();
    auto session = SshSession::connect(params, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), "SSH connection or authentication timed out");
    // Ten times the limit, which leaves room for a busy machine and still catches a wait that
    // ignores it.
    EXPECT_LT(took, std::chrono::seconds(5));
}

// Resident memory of this process, from /proc.
std::uint64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    // The second field is the resident size in pages: 2560 pages of 4096 bytes are 10 MiB. If the
    // file cannot be read the result is 0.
    statm >> pages >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Each row runs a command that tests one limit and counts what is read until an error or the end.
// A pkt-line starts with its own length in hex: 0040 is 64, made of 4 digits, 59 letters and the
// newline that yes adds.
TEST_F(SshStreamTest, EndlessServersEndAtTheOperationBounds) {
    // One 64-byte pkt-line per output line of `yes`.
    const std::string ref_line = "0040" + std::string(59, 'a');
    struct Case {
        const char* name;
        std::string command;
        git_client::SshLimits limits;
        std::string error;
        // An upper bound on the bytes handed out, and the exact number when no error is expected.
        std::uint64_t most_read;
    };
    git_client::SshLimits production;
    git_client::SshLimits small_download;
    // Lowered to 1 MiB to keep the row short; the expected text is fixed and does not follow the
    // limit.
    small_download.max_download = 1 << 20;
    git_client::SshLimits short_operation;
    short_operation.operation = std::chrono::milliseconds(2000);
    git_client::SshLimits one_second;
    one_second.operation = std::chrono::milliseconds(1000);
    // The flush packet 0000 ends the advertisement, so the bytes after it count against the
    // download limit. Eight bytes every 0.3 s do not hold off the 2 s bound, whereas 4096 bytes
    // every 0.1 s run for about 3 s under a 1 s bound and must all arrive: 4 + 30 * 4096 = 122884.
    const Case cases[] = {
        {"endless advertisement at the production cap", "yes " + ref_line, production,
         "Git reference advertisement exceeds 64 MiB", production.max_advertisement},
        {"endless data after the advertisement", "printf 0000; cat /dev/zero", small_download,
         "SSH download exceeds 2 GiB", small_download.max_download},
        {"a line now and then", "while :; do printf 0008abcd; sleep 0.3; done", short_operation,
         "SSH operation timed out", 1024},
        // The operation bound counts time without progress, not time in all.
        {"steady progress for longer than the bound", "printf 0000; for i in $(seq 30); do head -c 4096 /dev/zero; sleep 0.1; done",
         one_second, "", 4 + 30 * 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SshConnectParams params{current_user_name(), "127.0.0.1", peers().server->port(), c.command};
        const auto started = std::chrono::steady_clock::now();
        // Taken before the session exists, so its own buffers count as growth.
        const auto memory_before = resident_bytes();
        auto session = SshSession::connect(params, c.limits);
        ASSERT_TRUE(session.has_value()) << session.error();
        std::uint64_t total = 0;
        std::string error;
        std::vector<char> buf(65536);
        for (;;) {
            auto n = (*session)->read(buf.data(), buf.size());
            if (!n) {
                error = n.error();
                break;
            }
            if (*n == 0) break;
            // Only the count is kept, so the test itself adds no memory beyond its 64 KiB buffer.
            total += *n;
        }
        const auto took = std::chrono::steady_clock::now() - started;
        const auto grown = resident_bytes() - std::min(resident_bytes(), memory_before);
        EXPECT_EQ(error, c.error);
        EXPECT_LT(took, std::chrono::seconds(30));
        // Nothing keeps what was read: memory stays far below the bounds.
        // AddressSanitizer holds freed memory in quarantine, so the figure
        // means nothing there.
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(grown, std::uint64_t(64) << 20) << "grew by " << grown;
#endif
        // Holds for the failing rows too: the session must stop before it hands out more than the
        // limit allows.
        EXPECT_LE(total, c.most_read);
        if (c.error.empty()) {
            EXPECT_EQ(total, c.most_read);
        }
        RecordProperty(std::string(c.name) + " bytes", std::to_string(total));
        RecordProperty(std::string(c.name) + " resident growth", std::to_string(grown));
    }
}

TEST_F(SshStreamTest, UploadStopsAtItsBound) {
    git_client::SshLimits limits;
    limits.max_upload = 1000;
    SshConnectParams params{current_user_name(), "127.0.0.1", peers().server->port(), "cat >/dev/null"};
    auto session = SshSession::connect(params, limits);
    ASSERT_TRUE(session.has_value()) << session.error();
    // The first 600 bytes fit into 1000; the second write would bring the total to 1200 and must
    // be refused.
    const std::string chunk(600, 'x');
    ASSERT_TRUE((*session)->write(chunk.data(), chunk.size()).has_value());
    auto second = (*session)->write(chunk.data(), chunk.size());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "SSH upload exceeds 256 MiB");
}

// Here the SSH server is the real one, so the connection gets as far as the login and then waits
// for the agent. That wait has to count against the connect limit as well.
TEST_F(SshStreamTest, SilentAgentEndsWithinTheConnectionBudget) {
    // An agent that accepts (kernel backlog) and never answers, as one
    // waiting for a confirmation or a hardware-key touch does.
    TempDir dir("gc-agent");
    const std::string path = (dir / "agent.sock").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so that a zero byte from the cleared structure is left to end the path. An
    // overlong temporary path fails here and is not cut short.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // Replaces the socket that SetUp chose, and must do so before the connection is made.
    ScopedEnv silent_agent("SSH_AUTH_SOCK", path);

    git_client::SshLimits limits;
    limits.connect = std::chrono::milliseconds(1500);
    SshConnectParams params{current_user_name(), "127.0.0.1", peers().server->port(), "printf ok"};
    const auto started = std::chrono::steady_clock::now();
    auto session = SshSession::connect(params, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), "SSH connection or authentication timed out");
    EXPECT_LT(took, std::chrono::seconds(5));

    // The real agent still works afterwards.
    ScopedEnv real_agent("SSH_AUTH_SOCK", peers().agent->socket_path());
    // Connects with the default limits, to show that the abandoned attempt does not block the next
    // one.
    auto s = open("printf ok");
    ASSERT_TRUE(s);
    EXPECT_EQ(drain(*s, 16), "ok");
}

}  // namespace

namespace {

// Each server allows a single key exchange method, so the connection stands or falls with whether
// the client offers it.
TEST(SshKeyExchange, GroupExchangeIsNotOfferedButFixedGroupsAre) {
    SshPeers& p = ssh_test::peers();
    ScopedEnv agent("SSH_AUTH_SOCK", p.agent->socket_path());
    struct Case {
        const char* kex;
        bool connects;
    } cases[] = {{"diffie-hellman-group-exchange-sha256", false},
                 {"diffie-hellman-group16-sha512", true},
                 {"curve25519-sha256", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kex);
        SshServer server("ed25519", std::string("KexAlgorithms ") + c.kex + "\n");
        server.authorize(p.ed25519);
        // Each round's server has its own host key and port, so the entry of the round before
        // would not match.
        write_known_hosts(server.known_hosts_line() + "\n");
        SshConnectParams params{current_user_name(), "127.0.0.1", server.port(), "printf ok"};
        auto session = SshSession::connect(params);
        EXPECT_EQ(session.has_value(), c.connects) << (session ? "" : session.error()) << server.log();
    }
}

// known_hosts holds just the one RSA or ECDSA entry of the server at hand, so connecting requires
// the client to negotiate that key type and match it.
TEST(SshHostKeyTypes, ServersWithOtherHostKeysAreVerified) {
    SshPeers& p = ssh_test::peers();
    ScopedEnv agent("SSH_AUTH_SOCK", p.agent->socket_path());
    for (const char* type : {"rsa", "ecdsa"}) {
        SCOPED_TRACE(type);
        // Authorizes the usual Ed25519 user key; only the server's host key changes between
        // rounds.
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
