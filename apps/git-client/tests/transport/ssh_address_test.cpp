// SSH address interpretation: URL and scp-like forms, defaults and refusals.
#include <gtest/gtest.h>

#include "transport/remote_command.hpp"
#include "transport/ssh_address.hpp"

using git_client::parse_ssh_address;
using git_client::SshUserFallbacks;

namespace {

struct AddressCase {
    const char* input;
    const char* user;  // expected, or nullptr when an error is expected
    const char* host;
    int port;
    const char* path;
    const char* error;
};

const SshUserFallbacks kFallbacks{std::nullopt, std::string("envuser"), std::nullopt};

const AddressCase kCases[] = {
    {"git@srv1:team/app.git", "git", "srv1", 22, "team/app.git", nullptr},
    {"srv1:team/app.git", "envuser", "srv1", 22, "team/app.git", nullptr},
    {"[fe80::1]:repo.git", "envuser", "fe80::1", 22, "repo.git", nullptr},
    {"git@[fe80::1]:repo.git", "git", "fe80::1", 22, "repo.git", nullptr},
    {"a@b@host:path", "a@b", "host", 22, "path", nullptr},
    {"host:%20literal", "envuser", "host", 22, "%20literal", nullptr},
    {"host:/~/repo", "envuser", "host", 22, "/~/repo", nullptr},
    {"ssh://srv1:2222/~/repo.git", "envuser", "srv1", 2222, "~/repo.git", nullptr},
    {"ssh://git@srv1/path%20with%20blank.git", "git", "srv1", 22, "/path with blank.git", nullptr},
    {"git+ssh://us%40er@srv1/r", "us@er", "srv1", 22, "/r", nullptr},
    {"ssh+git://srv1/r", "envuser", "srv1", 22, "/r", nullptr},
    {"ssh://[::1]:2200/r", "envuser", "::1", 2200, "/r", nullptr},
    {"ssh://git:secret@srv1/r", nullptr, nullptr, 0, nullptr, "unsupported SSH URL components"},
    {"ssh://srv1/r?x=1", nullptr, nullptr, 0, nullptr, "unsupported SSH URL components"},
    {"ssh://srv1/r#frag", nullptr, nullptr, 0, nullptr, "unsupported SSH URL components"},
    {"https://srv1/r", nullptr, nullptr, 0, nullptr, "unsupported SSH URL components"},
    {"ssh:///r", nullptr, nullptr, 0, nullptr, "SSH URL has no host"},
    {"ssh://u@:22/r", nullptr, nullptr, 0, nullptr, "invalid SSH URL"},
    {"ssh://srv1:99999/r", nullptr, nullptr, 0, nullptr, "invalid SSH URL"},
    {"ssh://srv1/a b", "envuser", "srv1", 22, "/a b", nullptr},
    {"ssh://srv1/a%2", nullptr, nullptr, 0, nullptr, "invalid percent escape in SSH URL"},
    {"ssh://srv1/a%zz", nullptr, nullptr, 0, nullptr, "invalid percent escape in SSH URL"},
    {"ssh://srv1/a%ff", nullptr, nullptr, 0, nullptr, "SSH URL is not UTF-8"},
    {"ssh://srv1", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
    {"ssh://srv1/%0a", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
    {"ssh://srv1/%C2%85", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
    {"no-separator", nullptr, nullptr, 0, nullptr, "SSH remote must have host:path or ssh:// form"},
    {"[fe80::1]repo", nullptr, nullptr, 0, nullptr, "SSH remote must have host:path or ssh:// form"},
    {"host:-oProxyCommand=x", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
    {"host:", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
    {":path", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
    {"user@:path", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
    {"host:a\tb", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
    {"host:a\x7f", nullptr, nullptr, 0, nullptr, "invalid SSH host, username, or repository path"},
};

TEST(SshAddress, TableOfForms) {
    for (const AddressCase& c : kCases) {
        SCOPED_TRACE(c.input);
        auto result = parse_ssh_address(c.input, kFallbacks);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->user, c.user);
        EXPECT_EQ(result->host, c.host);
        EXPECT_EQ(result->port, c.port);
        EXPECT_EQ(result->path, c.path);
    }
}

TEST(SshAddress, DefaultUserOrder) {
    const std::optional<std::string> none;
    struct Case {
        SshUserFallbacks fallbacks;
        const char* expected;
    } cases[] = {
        {{std::string("cfg"), std::string("u"), std::string("un")}, "cfg"},
        {{none, std::string("u"), std::string("un")}, "u"},
        {{none, none, std::string("un")}, "un"},
    };
    for (const auto& c : cases) {
        auto result = parse_ssh_address("srv1:r", c.fallbacks);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->user, c.expected);
    }
    // An address with an empty user still takes the default.
    auto empty_user = parse_ssh_address("@srv1:r", {std::string("cfg"), none, none});
    ASSERT_TRUE(empty_user.has_value());
    EXPECT_EQ(empty_user->user, "cfg");

    auto missing = parse_ssh_address("srv1:r", {none, none, none});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "SSH remote needs a username");
}

TEST(RemoteCommand, ProgramPerServiceAndQuotedPath) {
    EXPECT_EQ(git_client::remote_command_line(GIT_SERVICE_UPLOADPACK_LS, "team/app.git"),
              "git-upload-pack 'team/app.git'");
    EXPECT_EQ(git_client::remote_command_line(GIT_SERVICE_UPLOADPACK, "team/app.git"),
              "git-upload-pack 'team/app.git'");
    EXPECT_EQ(git_client::remote_command_line(GIT_SERVICE_RECEIVEPACK_LS, "team/app.git"),
              "git-receive-pack 'team/app.git'");
    EXPECT_EQ(git_client::remote_command_line(GIT_SERVICE_RECEIVEPACK, "it's; rm -rf x"),
              "git-receive-pack 'it'\\''s; rm -rf x'");
}

}  // namespace
