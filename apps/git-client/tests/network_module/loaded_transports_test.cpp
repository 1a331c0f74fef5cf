// The program loads its transports from the network module on the first
// fetch or push. Here nothing of the transports is linked: the module built
// beside the program does every fetch and push, over HTTP and over SSH,
// against real servers, checked with git.
#include <gtest/gtest.h>

#include "network_module/loader.hpp"
#include "remote/remote_operations.hpp"
#include "support/git_sandbox.hpp"
#include "support/http_server.hpp"
#include "support/ssh_server.hpp"
#include "support/temp_dir.hpp"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// A bare repository `parent/name.git` with one commit on main.
fs::path make_served_repo(const fs::path& parent, const std::string& name) {
    const fs::path work = parent / (name + "-work");
    git_init(work);
    commit_file(work, "README.md", "hello\n", "initial");
    const fs::path bare = parent / (name + ".git");
    git(parent, {"clone", "-q", "--bare", work.string(), bare.string()});
    return bare;
}

// A commit on the served main, made from a second clone.
std::string advance(const fs::path& served, const fs::path& scratch, const std::string& file) {
    git(scratch.parent_path(), {"clone", "-q", served.string(), scratch.string()});
    const std::string id = commit_file(scratch, file, file + "\n", "add " + file);
    git(scratch, {"push", "-q", "origin", "main"});
    return id;
}

void expect_fetch_and_push(const fs::path& served, const fs::path& dir, const std::string& url) {
    const fs::path client = dir / "client";
    git(dir, {"clone", "-q", served.string(), client.string()});
    git(client, {"remote", "set-url", "origin", url});

    const std::string theirs = advance(served, dir / "other", "theirs.txt");
    auto fetched = git_client::fetch(client.string(), std::nullopt);
    ASSERT_TRUE(fetched) << fetched.error().render();
    EXPECT_EQ(git_line(client, {"rev-parse", "refs/remotes/origin/main"}), theirs);

    git(client, {"merge", "-q", "--ff-only", "origin/main"});
    const std::string mine = commit_file(client, "mine.txt", "mine\n", "add mine");
    auto pushed = git_client::push(client.string(), std::nullopt);
    ASSERT_TRUE(pushed) << pushed.error().render();
    EXPECT_EQ(git_line(served, {"rev-parse", "refs/heads/main"}), mine);
    EXPECT_EQ(git_line(served, {"fsck", "--no-progress"}), "");
}

// Loads the module once for the whole program; a wrong path before it only
// tells why.
void load_module() {
    static const bool loaded = [] {
        auto missing = git_client::load_network_module("/nonexistent/git-client-network.so");
        EXPECT_FALSE(missing);
        if (!missing) {
            EXPECT_NE(missing.error().find("cannot load the network transports from /nonexistent/git-client-network.so"),
                      std::string::npos)
                << missing.error();
        }
        auto loaded = git_client::load_network_module(GC_NETWORK_MODULE);
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
        return loaded.has_value();
    }();
    ASSERT_TRUE(loaded);
}

}  // namespace

TEST(LoadedTransports, AModuleThatIsNoneIsRefusedWithItsPath) {
    TempDir dir{"gc-module"};
    // Any file that is no shared object: refused, naming the file, and the
    // real module still loads afterwards.
    write_file(dir / "git-client-network.so", "not a module\n");
    auto wrong = git_client::load_network_module((dir / "git-client-network.so").string());
    if (wrong) GTEST_SKIP() << "the module was already loaded by an earlier test";
    EXPECT_NE(wrong.error().find((dir / "git-client-network.so").string()), std::string::npos) << wrong.error();
    // A shared object of another kind: loaded, but it has no entry point.
    auto other = git_client::load_network_module("libz.so.1");
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().find("it has no git_client_network_entry_v1"), std::string::npos) << other.error();
    load_module();
}

TEST(LoadedTransports, FetchAndPushOverHttp) {
    load_module();
    TempDir dir{"gc-module-http"};
    const fs::path served = make_served_repo(dir.path(), "app");
    HttpServerOptions options;
    options.project_root = dir.path();
    HttpServer server(options);
    expect_fetch_and_push(served, dir.path(), server.url("app.git"));
    EXPECT_FALSE(server.requests().empty());
}

TEST(LoadedTransports, FetchAndPushOverSsh) {
    load_module();
    TempDir dir{"gc-module-ssh"};
    TempDir keys{"gc-module-keys"};
    SshServer server;
    SshAgent agent;
    const SshKeyPair key = generate_ssh_key(keys.path(), "id", "ed25519");
    server.authorize(key);
    agent.add(key);
    write_known_hosts(test_home(), server.known_hosts_line() + "\n");
    ScopedEnv agent_socket("SSH_AUTH_SOCK", agent.socket_path());

    const fs::path served = make_served_repo(dir.path(), "app");
    const std::string url =
        "ssh://" + current_user_name() + "@127.0.0.1:" + std::to_string(server.port()) + served.string();
    expect_fetch_and_push(served, dir.path(), url);
}
