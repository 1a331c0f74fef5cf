// Credential scopes from remote URLs and configuration, helper command lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_fixture.hpp"
#include "http_transport/credential_scope.hpp"
#include "http_transport/helper_command.hpp"
#include "repository/git_handles.hpp"

namespace {

using namespace test_support;
using namespace http_test;
using git_client::GitPtr;
using git_client::out_ptr;

// The config entries are applied in order, each as one git config call. When host is nullopt the
// test only checks that no scope came back, and the remaining expectations are not read.
struct ScopeCase {
    const char* name;
    std::string url;
    std::vector<std::vector<std::string>> config;  // `git config` argument lists
    // Compared as a sequence, so the order in which helpers are to be tried is part of the
    // expectation.
    std::vector<std::string> helpers;
    std::optional<std::string> host;  // nullopt: no scope at all
    std::optional<std::string> username;
    std::optional<std::string> path;
};

class ScopeTest : public testing::TestWithParam<ScopeCase> {};

// Settings are written by the real git program and read back through libgit2, so the cases cover
// how git stores values as well as how scopes are derived from them.
TEST_P(ScopeTest, ScopeFromConfiguration) {
    const ScopeCase& c = GetParam();
    TempDir dir("gc-scope");
    make_client(dir / "repo", c.url);
    for (const auto& args : c.config) {
        std::vector<std::string> full{"config"};
        full.insert(full.end(), args.begin(), args.end());
        git(dir / "repo", full);
    }
    GitPtr<git_repository> repo;
    ASSERT_EQ(git_repository_open(out_ptr(repo), (dir / "repo").c_str()), 0);
    GitPtr<git_config> config;
    // A snapshot is a fixed view of the configuration, so it has to be taken after all the git
    // config calls above.
    ASSERT_EQ(git_repository_config_snapshot(out_ptr(config), repo.get()), 0);
    GitPtr<git_remote> remote;
    ASSERT_EQ(git_remote_lookup(out_ptr(remote), repo.get(), "origin"), 0);

    auto scopes = git_client::credential_scopes(config.get(), remote.get());
    ASSERT_TRUE(scopes) << scopes.error();
    if (!c.host) {
        EXPECT_TRUE(scopes->empty());
        return;
    }
    // With no separate push URL the remote yields a single scope.
    ASSERT_EQ(scopes->size(), 1u);
    const auto& s = scopes->front();
    EXPECT_EQ(s.url, c.url);
    EXPECT_EQ(s.host, *c.host);
    EXPECT_EQ(s.helpers, c.helpers);
    EXPECT_EQ(s.username, c.username);
    EXPECT_EQ(s.path, c.path);
}

// Helper order follows how specific the key is, not the order of writing: c, b, a are written from
// specific to general and come out as a, b, c. An empty helper value drops what was collected so
// far, so cache disappears and only store remains. User name and useHttpPath take the most
// specific setting, but a name in the URL beats both. A port counts when it is not the default:
// keys for example.com do not apply to example.com:8080, while :443 is removed from an https host.
// The doubled slash before team is stripped from the path.
INSTANTIATE_TEST_SUITE_P(
    Scopes, ScopeTest,
    testing::Values(
        ScopeCase{"EmptyValueClearsGeneralHelpers", "https://example.com/team/repo.git",
                  {{"credential.helper", "cache"},
                   {"--add", "credential.https://example.com.helper", ""},
                   {"--add", "credential.https://example.com.helper", "store"}},
                  {"store"}, "example.com", std::nullopt, std::nullopt},
        ScopeCase{"HelpersAccumulateGeneralToSpecific", "https://example.com/team/repo.git",
                  {{"credential.https://example.com/team/repo.git.helper", "c"},
                   {"credential.https://example.com.helper", "b"},
                   {"credential.helper", "a"}},
                  {"a", "b", "c"}, "example.com", std::nullopt, std::nullopt},
        ScopeCase{"UrlUserNameWins", "https://alice@example.com/r.git",
                  {{"credential.username", "bob"}}, {}, "example.com", "alice", std::nullopt},
        ScopeCase{"PercentEncodedUserNameIsDecoded", "https://a%20b@example.com/r.git",
                  {}, {}, "example.com", "a b", std::nullopt},
        ScopeCase{"MostSpecificUserName", "https://example.com/r.git",
                  {{"credential.username", "general"}, {"credential.https://example.com.username", "specific"}},
                  {}, "example.com", "specific", std::nullopt},
        ScopeCase{"UseHttpPathAddsThePath", "https://example.com//team/repo.git",
                  {{"credential.https://example.com.useHttpPath", "true"}},
                  {}, "example.com", std::nullopt, "team/repo.git"},
        ScopeCase{"SpecificUseHttpPathFalseWins", "https://example.com/team/repo.git",
                  {{"credential.useHttpPath", "true"}, {"credential.https://example.com.useHttpPath", "false"}},
                  {}, "example.com", std::nullopt, std::nullopt},
        ScopeCase{"ExplicitPortIsPartOfHostAndOrigin", "http://example.com:8080/r.git",
                  {{"credential.http://example.com:8080.helper", "p"}, {"credential.http://example.com.helper", "x"}},
                  {"p"}, "example.com:8080", std::nullopt, std::nullopt},
        ScopeCase{"DefaultPortIsDropped", "https://example.com:443/r.git",
                  {{"credential.https://example.com.helper", "d"}},
                  {"d"}, "example.com", std::nullopt, std::nullopt},
        ScopeCase{"SshUrlHasNoScope", "ssh://git@example.com/r.git", {}, {}, std::nullopt, std::nullopt,
                  std::nullopt}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

TEST(ScopeErrors, HelperThatIsNotTextIsRefused) {
    TempDir dir("gc-scope");
    make_client(dir / "repo", "https://example.com/r.git");
    // Bytes 0xFF and 0xFE are not valid UTF-8. A hex escape takes in every hex digit that follows,
    // so this one ends only because "o" is not a digit; a letter from a to f there would change
    // the byte.
    git(dir / "repo", {"config", "credential.helper", "st\xff\xfeore"});
    GitPtr<git_repository> repo;
    ASSERT_EQ(git_repository_open(out_ptr(repo), (dir / "repo").c_str()), 0);
    GitPtr<git_config> config;
    ASSERT_EQ(git_repository_config_snapshot(out_ptr(config), repo.get()), 0);
    GitPtr<git_remote> remote;
    ASSERT_EQ(git_remote_lookup(out_ptr(remote), repo.get(), "origin"), 0);
    // The bad helper is reported while scopes are being built, before any helper command is run.
    auto scopes = git_client::credential_scopes(config.get(), remote.get());
    ASSERT_FALSE(scopes);
    EXPECT_EQ(scopes.error(), "Git credential helper is not valid text");
}

// The fetch scope comes first and the push scope second. Each keeps its own protocol and host, and
// port 81 stays because it is not the default for http.
TEST(ScopeErrors, FetchAndPushUrlsEachGetAScope) {
    TempDir dir("gc-scope");
    make_client(dir / "repo", "https://fetch.example.com/r.git");
    // With --push only the push URL is set, so the fetch URL given to make_client stays in place.
    git(dir / "repo", {"remote", "set-url", "--push", "origin", "http://push.example.com:81/r.git"});
    GitPtr<git_repository> repo;
    ASSERT_EQ(git_repository_open(out_ptr(repo), (dir / "repo").c_str()), 0);
    GitPtr<git_config> config;
    ASSERT_EQ(git_repository_config_snapshot(out_ptr(config), repo.get()), 0);
    GitPtr<git_remote> remote;
    ASSERT_EQ(git_remote_lookup(out_ptr(remote), repo.get(), "origin"), 0);
    auto scopes = git_client::credential_scopes(config.get(), remote.get());
    ASSERT_TRUE(scopes);
    ASSERT_EQ(scopes->size(), 2u);
    EXPECT_EQ((*scopes)[0].host, "fetch.example.com");
    EXPECT_EQ((*scopes)[1].protocol, "http");
    EXPECT_EQ((*scopes)[1].host, "push.example.com:81");
}

// Each row sets either command_line or error and leaves the other nullptr; the test picks its
// branch by command_line alone.
struct CommandCase {
    const char* entry;
    const char* command_line;  // nullptr when an error is expected
    const char* error;
};

class HelperCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(HelperCommandTest, EntryBecomesCommandLine) {
    const CommandCase& c = GetParam();
    auto cmd = git_client::helper_command(c.entry);
    if (c.command_line) {
        ASSERT_TRUE(cmd) << cmd.error();
        EXPECT_EQ(cmd->command_line, c.command_line);
    } else {
        ASSERT_FALSE(cmd);
        EXPECT_EQ(cmd.error(), c.error);
    }
}

// A bare name gets the prefix "git credential-", an absolute path stays as it is, and a leading
// "!" is removed with the rest kept as shell text. Drive paths and quoted executables are quoted
// again with single quotes, so a quote inside has to be closed, escaped and reopened: it's becomes
// it'\''s. A closing quote must be followed by a blank or the end, which is why 'it''s' style
// joins fail. Unbalanced quotes in the arguments are refused too. The rows have no name generator,
// so gtest numbers them.
INSTANTIATE_TEST_SUITE_P(
    Entries, HelperCommandTest,
    testing::Values(
        CommandCase{"store --file \"/tmp/my creds\"", "git credential-store --file \"/tmp/my creds\"", nullptr},
        CommandCase{"  cache --timeout=60 \t", "git credential-cache --timeout=60", nullptr},
        CommandCase{"!f() { echo password=x; }; f", "f() { echo password=x; }; f", nullptr},
        CommandCase{"/usr/local/bin/helper --flag 'a b'", "/usr/local/bin/helper --flag 'a b'", nullptr},
        CommandCase{"C:/tools/helper.exe --x", "'C:/tools/helper.exe' --x", nullptr},
        CommandCase{"\"C:\\Program Files\\helper.exe\" --x", "'C:\\Program Files\\helper.exe' --x", nullptr},
        CommandCase{"'//server/it''s' a", nullptr, "Git helper executable quote must end at an argument boundary"},
        CommandCase{"\"//server/it's/h\"", "'//server/it'\\''s/h'", nullptr},
        CommandCase{"\"C:/unterminated", nullptr, "unterminated Git helper executable quote"},
        CommandCase{"\"C:/a\"b", nullptr, "Git helper executable quote must end at an argument boundary"},
        CommandCase{"store --file 'unbalanced", nullptr, "invalid quoting in Git credential helper"},
        CommandCase{"/abs/helper \"x", nullptr, "invalid quoting in Git credential helper"},
        CommandCase{"   ", nullptr, "empty Git credential helper"}));

// An empty argv can stand for the error case because a successful result has at least the program
// and the final get.
struct DirectCase {
    const char* entry;
    std::vector<std::string> argv;  // empty: needs the shell
};

class DirectRunTest : public testing::TestWithParam<DirectCase> {};

// The same parsed command that would go to a shell is split into words here, with get added as the
// last word.
TEST_P(DirectRunTest, WordsWithoutAShell) {
    const DirectCase& c = GetParam();
    auto cmd = git_client::helper_command(c.entry);
    ASSERT_TRUE(cmd);
    auto argv = git_client::direct_argv(*cmd);
    // Reaching this branch means that helper_command accepted the entry; only running it without a
    // shell is impossible.
    if (c.argv.empty()) {
        ASSERT_FALSE(argv);
        EXPECT_EQ(argv.error(), "configured Git credential helper requires an installed shell for expansion");
    } else {
        ASSERT_TRUE(argv) << argv.error();
        EXPECT_EQ(*argv, c.argv);
    }
}

// Quotes are removed and group words, so 'x y' stays one argument. Single quotes make $HOME
// literal text, while double quotes still ask for expansion and so need a shell, as do a leading
// tilde, a semicolon and a pipe. A leading "!" does not by itself force a shell: the last entry is
// made of plain words and runs directly.
INSTANTIATE_TEST_SUITE_P(
    Entries, DirectRunTest,
    testing::Values(DirectCase{"store --file \"/tmp/a b\"", {"git", "credential-store", "--file", "/tmp/a b", "get"}},
                    DirectCase{"/abs/helper 'x y' z", {"/abs/helper", "x y", "z", "get"}},
                    DirectCase{"/abs/helper '$HOME'", {"/abs/helper", "$HOME", "get"}},
                    DirectCase{"/abs/helper \"$HOME\"", {}},
                    DirectCase{"/abs/helper ~/file", {}},
                    DirectCase{"store; rm -rf x", {}},
                    DirectCase{"!helper | tee", {}},
                    DirectCase{"!/abs/helper arg", {"/abs/helper", "arg", "get"}}));

}  // namespace
