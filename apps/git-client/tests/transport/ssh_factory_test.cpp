// Registration and the SSH factory's refusals, through libgit2's own remote
// connection path (no server is needed: every case fails before the network).
#include <gtest/gtest.h>

#include <git2.h>

#include "repository/git_handles.hpp"
#include "support/git_sandbox.hpp"
#include "support/ssh_server.hpp"
#include "support/temp_dir.hpp"
#include "transport/network_config.hpp"
#include "transport/registration.hpp"

using namespace test_support;
using git_client::GitPtr;
using git_client::out_ptr;

namespace {

class SshFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        git_init(dir_.path());
        // Port 9 on loopback: nothing answers, but every case here fails first.
        git(dir_.path(), {"remote", "add", "origin", "ssh://u@127.0.0.1:9/r.git"});
        ASSERT_TRUE(git_client::register_transports().has_value());
    }

    // Connects origin for fetch with or without a configuration context.
    std::string connect(bool with_context) {
        GitPtr<git_repository> repo;
        EXPECT_EQ(git_repository_open(out_ptr(repo), dir_.str().c_str()), 0);
        GitPtr<git_config> config;
        EXPECT_EQ(git_repository_config(out_ptr(config), repo.get()), 0);
        GitPtr<git_remote> remote;
        EXPECT_EQ(git_remote_lookup(out_ptr(remote), repo.get(), "origin"), 0);
        std::optional<git_client::NetworkConfigContext> context;
        if (with_context) context.emplace(config.get());
        const int rc = git_remote_connect(remote.get(), GIT_DIRECTION_FETCH, nullptr, nullptr, nullptr);
        if (rc == 0) return "";
        const git_error* e = git_error_last();
        return e && e->message ? e->message : "?";
    }

    TempDir dir_{"gc-factory"};
};

TEST_F(SshFactoryTest, RegistrationIsStableAcrossCalls) {
    EXPECT_TRUE(git_client::register_transports().has_value());
    EXPECT_TRUE(git_client::register_transports().has_value());
}

TEST_F(SshFactoryTest, NoContextIsRefused) {
    EXPECT_EQ(connect(false), "network operation has no repository context");
}

TEST_F(SshFactoryTest, CustomSshCommandsAreRefused) {
    const std::string refused = "custom SSH commands are unsupported by the built-in SSH transport";
    {
        git(dir_.path(), {"config", "core.sshCommand", "ssh -v"});
        EXPECT_EQ(connect(true), refused);
        git(dir_.path(), {"config", "--unset", "core.sshCommand"});
    }
    {
        ScopedEnv env("GIT_SSH_COMMAND", std::string("ssh"));
        EXPECT_EQ(connect(true), refused);
    }
    {
        ScopedEnv env("GIT_SSH", std::string(""));  // set, even if empty
        EXPECT_EQ(connect(true), refused);
    }
}

TEST_F(SshFactoryTest, AddressErrorsReachLibgit2) {
    git(dir_.path(), {"remote", "set-url", "origin", "ssh://u:pw@127.0.0.1/r.git"});
    EXPECT_EQ(connect(true), "unsupported SSH URL components");
    git(dir_.path(), {"remote", "set-url", "origin", "u@127.0.0.1:-r.git"});
    EXPECT_EQ(connect(true), "invalid SSH host, username, or repository path");
}

TEST_F(SshFactoryTest, CredentialUsernameIsTheDefaultUser) {
    // No user in the address and none in the environment: only the
    // configured name can satisfy the address rules.
    ScopedEnv user("USER", std::nullopt);
    ScopedEnv username("USERNAME", std::nullopt);
    git(dir_.path(), {"remote", "set-url", "origin", "127.0.0.1:r.git"});
    EXPECT_EQ(connect(true), "SSH remote needs a username");
    git(dir_.path(), {"config", "credential.username", "cfguser"});
    ScopedEnv home("HOME", std::nullopt);
    // Past the address step, the connection reaches the TCP connect to port 22
    // or fails on trust; either way not on the user name.
    EXPECT_NE(connect(true), "SSH remote needs a username");
}

}  // namespace
