#pragma once
// One sshd and one ssh-agent shared by the SSH tests of this program, plus
// helpers that run libgit2 fetch and push through the program's transports.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/git_sandbox.hpp"
#include "support/ssh_server.hpp"

namespace ssh_test {

struct SshPeers {
    std::unique_ptr<test_support::TempDir> keys_dir;
    test_support::SshKeyPair ed25519;   // authorized and in the agent
    test_support::SshKeyPair rsa;       // authorized and in the agent
    test_support::SshKeyPair stranger;  // known to nobody
    std::unique_ptr<test_support::SshServer> server;
    std::unique_ptr<test_support::SshAgent> agent;
};

// Writes the test home's ~/.ssh/known_hosts.
inline void write_known_hosts(const std::string& content) {
    test_support::write_known_hosts(test_support::test_home(), content);
}

// Started on first use, stopped at process exit.
SshPeers& peers();

// An ssh:// address of a path on the test server.
std::string ssh_url(const std::filesystem::path& path);
// The scp-like address user@127.0.0.1:path cannot carry a port; tests that
// need one use ssh_url.

// Runs libgit2's fetch/push of `remote` with the repository's configuration
// installed for the transports; returns "" on success or libgit2's message.
std::string libgit2_fetch(const std::filesystem::path& repo, const std::string& remote = "origin");
std::string libgit2_push(const std::filesystem::path& repo, const std::string& refspec,
                         const std::string& remote = "origin");

// A bare repository on the server side with one commit on main; returns its path.
std::filesystem::path make_server_repo(const std::filesystem::path& parent, const std::string& name);

}  // namespace ssh_test
