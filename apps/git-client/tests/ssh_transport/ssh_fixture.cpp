/*
 * Starts one sshd and one agent on the first call to peers() and runs libgit2 against them. The
 * fetch and push helpers pass a lambda to with_remote, which opens the repository, its
 * configuration and the named remote, registers the transports and turns a failure at any step
 * into text. ssh_url needs the server's port, so calling it also starts the peers.
 * make_server_repo works with git alone and leaves the server untouched.
 */
#include "ssh_transport/ssh_fixture.hpp"

#include <git2.h>

#include "repository/git_handles.hpp"
#include "support/git_sandbox.hpp"
#include "transport/network_config.hpp"
#include "transport/registration.hpp"

namespace ssh_test {

using namespace test_support;
using git_client::GitPtr;
using git_client::out_ptr;

namespace {

// The keys come first because the server and the agent are given them. The stranger key is
// generated but handed to neither.
struct PeersHolder {
    SshPeers peers;
    PeersHolder() {
        peers.keys_dir = std::make_unique<TempDir>("gc-keys");
        peers.ed25519 = generate_ssh_key(peers.keys_dir->path(), "id_ed25519", "ed25519");
        peers.rsa = generate_ssh_key(peers.keys_dir->path(), "id_rsa", "rsa");
        peers.stranger = generate_ssh_key(peers.keys_dir->path(), "id_stranger", "ed25519");
        peers.server = std::make_unique<SshServer>();
        peers.server->authorize(peers.ed25519);
        peers.server->authorize(peers.rsa);
        peers.agent = std::make_unique<SshAgent>();
        peers.agent->add(peers.ed25519);
        peers.agent->add(peers.rsa);
    }
    // Both processes are stopped while keys_dir still exists.
    ~PeersHolder() {
        peers.agent.reset();
        peers.server.reset();
    }
};

// Call it right after the failing call, since a later libgit2 call may replace the stored error.
// Without a stored message the code itself is reported, such as "libgit2 error -1".
std::string last_git_error(int rc) {
    if (rc == 0) return "";
    const git_error* e = git_error_last();
    return e && e->message ? e->message : "libgit2 error " + std::to_string(rc);
}

template <typename F>
std::string with_remote(const std::filesystem::path& repo_path, const std::string& name, F body) {
    GitPtr<git_repository> repo;
    if (int rc = git_repository_open(out_ptr(repo), repo_path.c_str())) return last_git_error(rc);
    GitPtr<git_config> config;
    if (int rc = git_repository_config(out_ptr(config), repo.get())) return last_git_error(rc);
    auto registered = git_client::register_transports();
    if (!registered) return registered.error();
    GitPtr<git_remote> remote;
    if (int rc = git_remote_lookup(out_ptr(remote), repo.get(), name.c_str()))
        return last_git_error(rc);
    // Must be alive while body runs. The returned text is built before the context and the handles
    // are destroyed.
    git_client::NetworkConfigContext context(config.get());
    return last_git_error(body(remote.get()));
}

}  // namespace

SshPeers& peers() {
    // Built once, on the first call; if a constructor step throws, the next call tries again.
    static PeersHolder holder;
    return holder.peers;
}

std::string ssh_url(const std::filesystem::path& path) {
    // The path must be absolute, as its leading slash is what separates the port from the path.
    return "ssh://" + current_user_name() + "@127.0.0.1:" + std::to_string(peers().server->port()) +
           path.string();
}

std::string libgit2_fetch(const std::filesystem::path& repo, const std::string& remote) {
    return with_remote(repo, remote, [](git_remote* r) {
        return git_remote_fetch(r, nullptr, nullptr, nullptr);
    });
}

std::string libgit2_push(const std::filesystem::path& repo, const std::string& refspec,
                         const std::string& remote) {
    return with_remote(repo, remote, [&](git_remote* r) {
        const char* spec = refspec.c_str();
        // Only borrows the pointer to spec, which lives until the push returns.
        git_strarray specs{const_cast<char**>(&spec), 1};
        return git_remote_push(r, &specs, nullptr);
    });
}

std::filesystem::path make_server_repo(const std::filesystem::path& parent, const std::string& name) {
    const auto work = parent / (name + "-work");
    const auto bare = parent / (name + ".git");
    git_init(work);
    commit_file(work, "README.md", "hello\n", "initial");
    // Bare, because git by default refuses a push to the checked-out branch of a normal
    // repository.
    git(parent, {"clone", "-q", "--bare", work.string(), bare.string()});
    return bare;
}

}  // namespace ssh_test
