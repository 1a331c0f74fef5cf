// Running credential helpers: request text, answers, failures, budget.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "http_fixture.hpp"
#include "repository/bounded_command.hpp"
#include "http_transport/credential_fill.hpp"
#include "repository/git_handles.hpp"

namespace {

using namespace test_support;
using namespace http_test;
using git_client::CredentialScope;
using git_client::fill_credentials;
using namespace std::chrono_literals;

// Each test gets its own temporary directory, so the files a helper leaves there show what ran in
// that test alone. Scripts are configured by absolute path and need no PATH lookup.
class FillTest : public testing::Test {
protected:
    TempDir dir{"gc-fill"};

    // A helper script that records its request and arguments, then runs `body`.
    std::string helper(const std::string& name, const std::string& body) {
        const fs::path path = dir / name;
        // Inside the script $0 is its own path, so the records land beside it, as h.request and
        // h.args for helper h. The request is saved before the body runs, so even a helper that
        // then fails or sleeps leaves it behind, and a missing request file shows that the helper
        // was not started. A second run overwrites both files.
        write_script(path, "cat > \"$0.request\"\necho \"$@\" > \"$0.args\"\n" + body);
        return path.string();
    }
    std::string request_of(const std::string& name) { return read_file(dir / (name + ".request")); }

    // User name and path stay unset here. Tests that need them set them on the returned scope
    // before filling.
    CredentialScope scope(std::vector<std::string> helpers) {
        CredentialScope s;
        s.url = "https://git.example.com/team/repo.git";
        s.protocol = "https";
        s.host = "git.example.com";
        s.helpers = std::move(helpers);
        return s;
    }
};

// The unknown key extra is ignored rather than treated as an error. The request ends with an empty
// line, which closes it in Git's credential protocol, and the operation arrives as the argument
// get.
TEST_F(FillTest, FirstHelperAnswersBoth) {
    auto s = scope({helper("h", "printf 'username=alice\\npassword=pw\\nextra=1\\n'")});
    auto creds = fill_credentials(s, 5s);
    ASSERT_TRUE(creds) << creds.error();
    EXPECT_EQ(creds->username, "alice");
    EXPECT_EQ(creds->password, "pw");
    EXPECT_EQ(request_of("h"), "protocol=https\nhost=git.example.com\n\n");
    EXPECT_EQ(read_file(dir / "h.args"), "get\n");
}

// A user name already in the scope beats the helper's answer: alice stays although the helper says
// mallory, while its password is still taken. The optional lines have a fixed place, path after
// host and username last.
TEST_F(FillTest, KnownUserNameIsSentAndKept) {
    auto s = scope({helper("h", "printf 'username=mallory\\npassword=pw\\n'")});
    s.username = "alice";
    s.path = "team/repo.git";
    auto creds = fill_credentials(s, 5s);
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->username, "alice");
    EXPECT_EQ(request_of("h"), "protocol=https\nhost=git.example.com\npath=team/repo.git\nusername=alice\n\n");
}

// The first helper prints a password but exits with 1, so its whole output is dropped. The next
// two supply bob and pw; with both values known the search ends and the fourth helper is not
// started.
TEST_F(FillTest, FailingHelperIsSkippedAndAnswersCombine) {
    auto s = scope({helper("fails", "echo password=never; exit 1"), helper("user", "echo username=bob"),
                    helper("pass", "echo password=pw"), helper("unused", "echo password=other")});
    auto creds = fill_credentials(s, 5s);
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->username, "bob");
    EXPECT_EQ(creds->password, "pw");
    // The user name found by one helper goes to the next one.
    EXPECT_EQ(request_of("pass"), "protocol=https\nhost=git.example.com\nusername=bob\n\n");
    EXPECT_FALSE(fs::exists(dir / "unused.request"));
}

// The body is appended to the recording script, and name becomes the gtest suffix, so it must be
// unique and hold only letters, digits or underscores.
struct FailureCase {
    const char* name;
    const char* body;
    const char* error;
};

class FillFailureTest : public FillTest, public testing::WithParamInterface<FailureCase> {};

// The budget of 3 s bounds the sleeping case, which would otherwise hold the suite for 30 s.
TEST_P(FillFailureTest, FailsWithItsMessage) {
    auto s = scope({helper("h", GetParam().body)});
    auto creds = fill_credentials(s, 3s);
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error(), GetParam().error);
}

// Two kinds of failure are kept apart. Bad text, too much output or a timeout ends the call with a
// message about the helper. An incomplete answer or a nonzero exit only means that this helper
// gave nothing, so the result is the same as with no helper configured. In the first case the
// octal escape 377 prints byte 0xFF, which never occurs in UTF-8, and the valid username line
// after it does not rescue the answer.
INSTANTIATE_TEST_SUITE_P(
    Helpers, FillFailureTest,
    testing::Values(
        FailureCase{"InvalidUtf8", "printf 'username=\\377\\nusername=a\\npassword=b\\n'",
                    "Git credential helper returned invalid text"},
        FailureCase{"SleepsPastTheBudget", "sleep 30; echo password=late", "Git credential helper failed or timed out"},
        FailureCase{"HugeOutput", "head -c 70000 /dev/zero | tr '\\0' a", "Git credential helper failed or timed out"},
        FailureCase{"OnlyAUserName", "echo username=a", "authentication failed: configure a Git credential helper"},
        FailureCase{"ExitsOne", "echo username=a; echo password=b; exit 1",
                    "authentication failed: configure a Git credential helper"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(FillTest, NoHelperConfigured) {
    auto creds = fill_credentials(scope({}), 5s);
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error(), "authentication failed: configure a Git credential helper");
}

// The message lacks the words "failed or", which sets a budget spent beforehand apart from one
// that runs out while a helper is working.
TEST_F(FillTest, SpentBudgetStopsBeforeTheFirstHelper) {
    auto creds = fill_credentials(scope({helper("h", "echo password=x")}), 0ms);
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error(), "Git credential helper timed out");
    EXPECT_FALSE(fs::exists(dir / "h.request"));
}

TEST_F(FillTest, BudgetCoversAllHelpersTogether) {
    // Helper a uses about 0.4 s of the 0.8 s, and b would sleep far longer than what remains. The
    // user name from a is not returned on its own: the timeout fails the whole call.
    auto s = scope({helper("a", "sleep 0.4; echo username=u; exit 0"), helper("b", "sleep 30")});
    auto creds = fill_credentials(s, 800ms);
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error(), "Git credential helper failed or timed out");
}

// Line breaks in any field would let a crafted address add lines to the
// request; such requests are never sent.
TEST_F(FillTest, FieldsThatWouldBreakTheProtocolAreRefused) {
    // All cases share this one script, so the single check for its request file after the loop
    // covers every one of them.
    const std::string h = helper("h", "echo username=u; echo password=p");
    struct Case {
        void (*mutate)(CredentialScope&);
        const char* error;
    };
    // The user name has its own message; host, path and protocol share another. The NUL case
    // passes the length 3 explicitly, because a plain literal would stop at the NUL and leave the
    // harmless name "a". An empty host is refused as well.
    const Case cases[] = {
        {[](CredentialScope& s) { s.username = "alice\nhost=evil.example"; }, "invalid credential username"},
        {[](CredentialScope& s) { s.username = std::string("a\0b", 3); }, "invalid credential username"},
        {[](CredentialScope& s) { s.path = "repo\r\nhost=evil"; }, "invalid credential request"},
        {[](CredentialScope& s) { s.host = "git.example.com\nprotocol=http"; }, "invalid credential request"},
        {[](CredentialScope& s) { s.protocol = "https\n"; }, "invalid credential request"},
        {[](CredentialScope& s) { s.host.clear(); }, "invalid credential request"},
    };
    for (const auto& c : cases) {
        auto s = scope({h});
        c.mutate(s);
        auto creds = fill_credentials(s, 5s);
        ASSERT_FALSE(creds);
        EXPECT_EQ(creds.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(dir / "h.request"));
}

TEST_F(FillTest, UserNameFromAUrlWithEncodedLineBreakIsRefused) {
    const std::string h = helper("h", "echo password=p");
    git_init(dir / "repo");
    git(dir / "repo", {"config", "credential.helper", h});
    git_client::GitPtr<git_repository> repo;
    ASSERT_EQ(git_repository_open(git_client::out_ptr(repo), (dir / "repo").c_str()), 0);
    git_client::GitPtr<git_config> config;
    ASSERT_EQ(git_repository_config_snapshot(git_client::out_ptr(config), repo.get()), 0);
    // The escapes decode to CR and LF inside the user name. Building the scope still succeeds; the
    // refusal comes from fill_credentials.
    auto s = git_client::credential_scope_for_url(config.get(), "https://a%0d%0ahost=evil@git.example.com/r", true);
    // Two layers are checked: the outer result holds an error or an optional, and the optional may
    // hold no scope. Only then is the double dereference below valid.
    ASSERT_TRUE(s && *s);
    auto creds = fill_credentials(**s, 5s);
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error(), "invalid credential username");
    EXPECT_FALSE(fs::exists(dir / "h.request"));
}

// Without `sh` on PATH an absolute helper still runs, directly.
TEST_F(FillTest, RunsWithoutAShellWhenNoneIsInstalled) {
    const std::string h = helper("h", "echo username=u; echo password=p");
    const char* old = std::getenv("PATH");
    // The value is copied because the pointer from getenv may dangle once setenv changes the
    // variable.
    const std::string saved = old ? old : "";
    // The directory is never created, so no sh can be found through PATH. The script still starts
    // because its first line names /bin/sh by absolute path.
    setenv("PATH", (dir / "empty-bin").c_str(), 1);
    auto direct = fill_credentials(scope({h + " --opt"}), 5s);
    auto needs_shell = fill_credentials(scope({h + " $HOME"}), 5s);
    // PATH is restored before the assertions, since a failing ASSERT leaves the test at once and
    // later tests in this process would inherit the broken value.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->password, "p");
    EXPECT_EQ(read_file(dir / "h.args"), "--opt get\n");
    ASSERT_FALSE(needs_shell);
    EXPECT_EQ(needs_shell.error(), "configured Git credential helper requires an installed shell for expansion");
}

// A nonzero exit is a normal result of run, with output and status filled in. Only a program that
// cannot be started, or a limit that is hit, turns into a Failure.
TEST(BoundedCommand, FeedsInputAndReportsExitStatus) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto r = git_client::bounded_command::run("sh", {"-c", "cat; exit 3"}, "hello", 100, deadline);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "hello");
    EXPECT_EQ(r->exit_status, 3);
    auto missing = git_client::bounded_command::run("no-such-program-gc", {}, "", 100, deadline);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, git_client::bounded_command::Failure::NotInstalled);
}

// A process that has ended (possibly a zombie not yet reaped by init).
bool process_gone(pid_t pid) {
    // Signal 0 delivers nothing and only tests for existence. EPERM would mean that the process
    // exists, so only ESRCH counts as gone.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself contain a parenthesis, hence the
    // search from the end. In "42 (sleep) S 1" the last one is at index 9 and the state letter at
    // 11.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(BoundedCommand, KillsTheWholeGroupAtTheDeadline) {
    TempDir dir("gc-bounded");
    const fs::path pidfile = dir / "pid";
    // The shell records the pid of its background sleep and then waits. Killing the shell alone
    // would leave that sleep running, so its pid is what the test follows. The 2 s must suffice
    // for the shell to write the file.
    auto r = git_client::bounded_command::run(
        "sh", {"-c", "sleep 60 & echo $! > '" + pidfile.string() + "'; wait"}, "", 100,
        std::chrono::steady_clock::now() + 2s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, git_client::bounded_command::Failure::TimedOut);
    const pid_t grandchild = std::stoi(read_file(pidfile));
    // The grandchild may take a moment to disappear after the kill. Polling stops after 5 s, long
    // before the 60 s sleep could end by itself and pass for a kill.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!process_gone(grandchild) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(process_gone(grandchild));
}

}  // namespace
