// What a fetch reports when trust, agent or remote command fail, against the
// real sshd and agent: one table, each row a known_hosts content and an
// environment, checked by the exact message.
#include <gtest/gtest.h>

#include "ssh_transport/ssh_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/process.hpp"

using namespace test_support;
using namespace ssh_test;

namespace {

// ssh-keygen -H rewrites the file in place with hashed host names, so the result is read back from
// the same path. It already ends with a newline, which is why the table adds none to it.
std::string hashed_line(const std::string& plain) {
    TempDir dir("gc-hash");
    write_file(dir / "kh", plain + "\n");
    const auto result = run_process({"ssh-keygen", "-q", "-H", "-f", (dir / "kh").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return read_file(dir / "kh");
}

// All rows share one client repository with two remotes, and each row replaces known_hosts and the
// agent socket before it fetches. Rows differ from the trusted one in a single respect where
// possible, so the message can be traced to that cause.
TEST(SshFailures, Table) {
    SshPeers& p = peers();
    TempDir dir("gc-ssh-fail");
    const auto server_repo = make_server_repo(dir.path(), "srv");
    const auto client = dir / "client";
    git_init(client);
    git(client, {"remote", "add", "origin", ssh_url(server_repo)});
    // The path is never created, so trust and login succeed and the failure comes from the remote
    // command.
    git(client, {"remote", "add", "missing", ssh_url(dir / "does-not-exist.git")});

    SshAgent stranger_agent;
    // The server was never told to authorize this key. This agent offers an identity that is
    // turned down while empty_agent offers none, and both must end in the same message.
    stranger_agent.add(p.stranger);
    SshAgent empty_agent;
    // The server accepts RSA only with rsa-sha2 signatures.
    SshAgent rsa_agent;
    rsa_agent.add(p.rsa);

    const auto& host_key = p.server->host_key();
    const std::string label = "[127.0.0.1]:" + std::to_string(p.server->port());
    const std::string good = p.server->known_hosts_line() + "\n";
    const std::optional<std::string> main_agent = p.agent->socket_path();

    struct Case {
        std::string name;
        std::string known_hosts;
        std::optional<std::string> agent;
        std::string remote;
        std::string expected;  // "" = success; a trailing '*' = prefix
    } cases[] = {
        {"trusted", good, main_agent, "origin", ""},
        {"RSA identity signs with rsa-sha2", good, rsa_agent.socket_path(), "origin", ""},
        {"hashed entry matches", hashed_line(p.server->known_hosts_line()), main_agent, "origin", ""},
        {"unknown host", "example.org " + host_key.type() + " " + host_key.base64() + "\n",
         main_agent, "origin", "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
        {"plain host does not cover a non-default port",
         "127.0.0.1 " + host_key.type() + " " + host_key.base64() + "\n", main_agent, "origin",
         "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
        {"changed key", "# pinned\n" + label + " " + p.stranger.type() + " " + p.stranger.base64() + "\n",
         main_agent, "origin", "Key changed, line 2"},
        {"revoked key", "@revoked * " + host_key.type() + " " + host_key.base64() + "\n" + good,
         main_agent, "origin", "SSH host key is explicitly revoked"},
        {"malformed revoked line", "@revoked * " + host_key.type() + "\n" + good, main_agent,
         "origin", "malformed revoked SSH host key"},
        {"no agent socket", good, std::nullopt, "origin", "cannot connect to SSH agent: *"},
        {"agent socket gone", good, (dir / "no-agent.sock").string(), "origin",
         "cannot connect to SSH agent: *"},
        {"agent without accepted identity", good, stranger_agent.socket_path(), "origin",
         "SSH agent has no accepted public-key identity"},
        {"empty agent", good, empty_agent.socket_path(), "origin",
         "SSH agent has no accepted public-key identity"},
        {"missing remote repository", good, main_agent, "missing",
         "remote Git command exited with status 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_known_hosts(c.known_hosts);
        ScopedEnv agent("SSH_AUTH_SOCK", c.agent);
        const std::string message = libgit2_fetch(client, c.remote);
        // The emptiness test comes first because back() on an empty string is undefined. For
        // "cannot connect to SSH agent: *" the star is cut off and the rest must open the message;
        // what follows it is left unchecked.
        if (!c.expected.empty() && c.expected.back() == '*') {
            const std::string prefix = c.expected.substr(0, c.expected.size() - 1);
            EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        } else {
            EXPECT_EQ(message, c.expected);
        }
    }
    // The trust store is only ever read.
    EXPECT_EQ(read_file(test_home() / ".ssh" / "known_hosts"), cases[std::size(cases) - 1].known_hosts);
}

TEST(SshFailures, NoKnownHostsFile) {
    SshPeers& p = peers();
    TempDir dir("gc-ssh-nokh");
    const auto server_repo = make_server_repo(dir.path(), "srv");
    git_init(dir / "client");
    git(dir / "client", {"remote", "add", "origin", ssh_url(server_repo)});
    // Other tests in the same home may have left a file behind. Removing one that does not exist
    // is no error.
    std::filesystem::remove(test_home() / ".ssh" / "known_hosts");
    // The agent is in order, so the missing file is the only thing that can stop the fetch.
    ScopedEnv agent("SSH_AUTH_SOCK", p.agent->socket_path());
    EXPECT_EQ(libgit2_fetch(dir / "client"),
              "cannot read ~/.ssh/known_hosts; trust the server explicitly first: No such file or directory");
    // The failed fetch must not create the file either.
    EXPECT_FALSE(std::filesystem::exists(test_home() / ".ssh" / "known_hosts"));
}

TEST(SshFailures, ScpLikeAddressReachesTheSshTransport) {
    // The scp-like form always means port 22, where no test server runs: the
    // attempt must still come from our transport (TCP refusal or trust).
    TempDir dir("gc-ssh-scp");
    git_init(dir / "client");
    git(dir / "client", {"remote", "add", "origin", "git@127.0.0.1:team/app.git"});
    // With an empty file, a server that happens to listen on port 22 of this machine is refused as
    // unknown.
    write_known_hosts("");
    const std::string message = libgit2_fetch(dir / "client");
    // Which message appears depends on the machine: the first when nothing listens on port 22, the
    // second when some SSH server does.
    EXPECT_TRUE(message == "Connection refused" ||
                message == "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first")
        << message;
}

}  // namespace
