// Fetch, pull and push against the real `git http-backend` over HTTP and
// HTTPS, checked with `git` on both sides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http_fixture.hpp"
#include "http_transport/http_limits.hpp"
#include "remote/remote_worker.hpp"
#include "support/test_ca.hpp"

namespace {

using namespace test_support;
using namespace http_test;
using testing::HasSubstr;

class BackendTest : public testing::Test {
protected:
    TempDir dir{"gc-http"};
    fs::path served = dir / "srv";
    fs::path client = dir / "client";
    std::string head;

    void SetUp() override {
        fs::create_directories(served);
        head = make_served_repo(served, "app.git");
    }
};

TEST_F(BackendTest, FetchPullAndPushOverPlainHttp) {
    HttpServer server(backend(served));
    make_client(client, server.url("app.git"));

    ASSERT_EQ(fetch(client), std::nullopt);
    EXPECT_EQ(git_line(client, {"rev-parse", "refs/remotes/origin/main"}), head);

    // Pull fast-forwards a branch that tracks origin/main.
    git(client, {"checkout", "-q", "-b", "main", "--track", "origin/main"});
    const fs::path other = dir / "other";
    git(dir.path(), {"clone", "-q", (served / "app.git").string(), other.string()});
    const std::string next = commit_file(other, "b.txt", "b\n", "second");
    git(other, {"push", "-q", "origin", "main"});
    ASSERT_EQ(pull(client), std::nullopt);
    EXPECT_EQ(git_line(client, {"rev-parse", "HEAD"}), next);

    const std::string mine = commit_file(client, "c.txt", "c\n", "third");
    ASSERT_EQ(push(client), std::nullopt);
    EXPECT_EQ(git_line(served / "app.git", {"rev-parse", "refs/heads/main"}), mine);
    EXPECT_EQ(git_line(served / "app.git", {"fsck", "--no-progress"}), "");

    // Every request was smart HTTP: listings with the service query, then POSTs.
    for (const auto& r : server.requests()) {
        if (r.method == "GET") {
            EXPECT_EQ(r.path, "/app.git/info/refs");
            EXPECT_THAT(r.query, testing::AnyOf("service=git-upload-pack", "service=git-receive-pack"));
            EXPECT_EQ(r.headers.at("user-agent"), "git/vesk");
        } else {
            EXPECT_EQ(r.method, "POST");
            EXPECT_THAT(r.path, testing::AnyOf("/app.git/git-upload-pack", "/app.git/git-receive-pack"));
            EXPECT_EQ(r.headers.at("content-type"), "application/x-" + r.path.substr(9) + "-request");
        }
    }
}

TEST_F(BackendTest, TrailingSlashAndUserNameAreNotSentInTheRequestUrl) {
    HttpServer server(backend(served));
    const std::string url = "http://alice@127.0.0.1:" + std::to_string(server.port()) + "/app.git/";
    make_client(client, url);
    ASSERT_EQ(fetch(client), std::nullopt);
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().target, "/app.git/info/refs?service=git-upload-pack");
    for (const auto& r : requests) EXPECT_EQ(r.headers.count("authorization"), 0u);
}

TEST_F(BackendTest, BasicAuthWithCredentialsFromAHelperScript) {
    HttpServer server(backend(served, std::make_pair(std::string("alice"), std::string("s3cret word"))));
    make_client(client, server.url("app.git"));
    write_script(dir / "helper.sh", "cat > \"$0.request\"\nprintf 'username=alice\\npassword=s3cret word\\n'\n");
    git(client, {"config", "credential.helper", (dir / "helper.sh").string()});

    ASSERT_EQ(fetch(client), std::nullopt);
    EXPECT_EQ(git_line(client, {"rev-parse", "refs/remotes/origin/main"}), head);
    EXPECT_EQ(read_file(dir / "helper.sh.request"),
              "protocol=http\nhost=127.0.0.1:" + std::to_string(server.port()) + "\n\n");

    // Push reuses the same mechanism: the helper answers again.
    git(client, {"checkout", "-q", "-b", "main", "--track", "origin/main"});
    const std::string mine = commit_file(client, "d.txt", "d\n", "pushed with auth");
    ASSERT_EQ(push(client), std::nullopt);
    EXPECT_EQ(git_line(served / "app.git", {"rev-parse", "refs/heads/main"}), mine);
}

TEST_F(BackendTest, BasicAuthWithGitCredentialStore) {
    HttpServer server(backend(served, std::make_pair(std::string("bob"), std::string("hunter2"))));
    make_client(client, server.url("app.git"));
    const fs::path store = dir / "my creds";
    write_file(store, "http://bob:hunter2@127.0.0.1:" + std::to_string(server.port()) + "\n");
    git(client, {"config", "credential.helper", "store --file \"" + store.string() + "\""});
    ASSERT_EQ(fetch(client), std::nullopt);
    EXPECT_EQ(git_line(client, {"rev-parse", "refs/remotes/origin/main"}), head);
}

TEST_F(BackendTest, WrongCredentialsAreRejectedOnceAndNotShown) {
    HttpServer server(backend(served, std::make_pair(std::string("alice"), std::string("right"))));
    make_client(client, server.url("app.git"));
    write_script(dir / "helper.sh", "printf 'username=alice\\npassword=wrong-pass\\n'\n");
    git(client, {"config", "credential.helper", (dir / "helper.sh").string()});
    const auto error = fetch(client);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("authentication failed: Git server rejected the supplied credentials"));
    EXPECT_THAT(*error, testing::Not(HasSubstr("wrong-pass")));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(BackendTest, AuthenticationWithoutAnyHelperNamesTheFix) {
    HttpServer server(backend(served, std::make_pair(std::string("alice"), std::string("pw"))));
    make_client(client, server.url("app.git"));
    const auto error = fetch(client);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("authentication failed: configure a Git credential helper"));
}

TEST_F(BackendTest, UploadLargerThanTheLimitIsRefused) {
    HttpServer server(backend(served));
    make_client(client, server.url("app.git"));
    git_client::HttpLimits limits;
    limits.max_upload = 16;
    git_client::ScopedHttpLimits scoped(limits);
    const auto error = fetch(client);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("Git HTTP upload exceeds 256 MiB"));
}

// The way the application runs it: on the worker thread, result taken up by polling.
std::optional<std::string> through_worker(const fs::path& repo, git_client::RemoteKind kind) {
    git_client::RemoteSlot slot;
    git_client::RemoteTexts texts;
    std::optional<std::string> status;
    auto started = git_client::start_remote(slot, repo.string(), kind, std::nullopt, std::nullopt, texts, status);
    if (!started) return started.error();
    bool done = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < until) {
        git_client::poll_remote(slot, texts, status, [&] { done = true; });
        if (!done) std::this_thread::yield();
    }
    if (!done) return std::string("worker gave no result");
    return status;
}

TEST_F(BackendTest, FetchAndPushThroughTheWorkerWithAuthentication) {
    HttpServer server(backend(served, std::make_pair(std::string("alice"), std::string("pw"))));
    make_client(client, server.url("app.git"));
    write_script(dir / "helper.sh", "printf 'username=alice\\npassword=pw\\n'\n");
    git(client, {"config", "credential.helper", (dir / "helper.sh").string()});
    ASSERT_EQ(through_worker(client, git_client::RemoteKind::Fetch), std::nullopt);
    EXPECT_EQ(git_line(client, {"rev-parse", "refs/remotes/origin/main"}), head);
    git(client, {"checkout", "-q", "-b", "main", "--track", "origin/main"});
    const std::string mine = commit_file(client, "w.txt", "w\n", "through the worker");
    ASSERT_EQ(through_worker(client, git_client::RemoteKind::Push), std::nullopt);
    EXPECT_EQ(git_line(served / "app.git", {"rev-parse", "refs/heads/main"}), mine);
}

// A refspec into refs/heads/ makes the fetch read the server's references
// first (to keep checked-out branches still); the fetch then goes on.
TEST_F(BackendTest, FetchIntoLocalBranches) {
    HttpServer server(backend(served));
    make_client(client, server.url("app.git"));
    git(client, {"config", "--add", "remote.origin.fetch", "+refs/heads/*:refs/heads/mirror/*"});
    ASSERT_EQ(fetch(client), std::nullopt);
    EXPECT_EQ(git_line(client, {"rev-parse", "refs/heads/mirror/main"}), head);

    git(client, {"checkout", "-q", "-b", "main", "--track", "origin/main"});
    git(client, {"config", "--add", "remote.origin.fetch", "+refs/heads/*:refs/heads/*"});
    EXPECT_EQ(fetch(client), "git fetch origin: refusing to fetch into branch refs/heads/main, which is checked out");
}

// A server hook that declines the push says why; the refusal shows its last
// lines as git does, marked "remote: ".
TEST_F(BackendTest, ServerHookRefusalShowsTheHookOutput) {
    HttpServer server(backend(served));
    make_client(client, server.url("app.git"));
    ASSERT_EQ(fetch(client), std::nullopt);
    git(client, {"checkout", "-q", "-b", "main", "--track", "origin/main"});
    commit_file(client, "c.txt", "c\n", "third");
    write_script(served / "app.git/hooks/pre-receive",
                 "echo 'checking 1 ref' >&2\nprintf '\\033[31mpolicy:\\033[0m main is frozen\\n'\nexit 1\n");

    EXPECT_EQ(push(client),
              "git push origin main: remote rejected refs/heads/main: pre-receive hook declined:\n"
              "remote: checking 1 ref\nremote: policy: main is frozen");
    EXPECT_EQ(git_line(served / "app.git", {"rev-parse", "refs/heads/main"}), head);
    EXPECT_THAT(git_result(client, {"push", "origin", "main"}).err, HasSubstr("remote: checking 1 ref"));
}

class HttpsTest : public BackendTest {
protected:
    TestCa ca = make_test_ca(dir / "ca");
};

TEST_F(HttpsTest, CertificateFromTheConfiguredBundleIsTrusted) {
    HttpServer server(backend(served, std::nullopt, &ca));
    make_client(client, server.url("app.git"));
    git(client, {"config", "http.sslCAInfo", ca.ca_cert.string()});
    ASSERT_EQ(fetch(client), std::nullopt);
    EXPECT_EQ(git_line(client, {"rev-parse", "refs/remotes/origin/main"}), head);
}

TEST_F(HttpsTest, UnknownAuthorityFailsVerification) {
    HttpServer server(backend(served, std::nullopt, &ca));
    make_client(client, server.url("app.git"));
    const auto error = fetch(client);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("Git HTTPS certificate verification failed"));
    // A different authority in the bundle does not help either.
    const TestCa other = make_test_ca(dir / "other-ca");
    git(client, {"config", "http.sslCAInfo", other.ca_cert.string()});
    const auto again = fetch(client);
    ASSERT_TRUE(again);
    EXPECT_THAT(*again, HasSubstr("Git HTTPS certificate verification failed"));
}

TEST_F(HttpsTest, DisablingVerificationIsRefusedBeforeAnyRequest) {
    HttpServer server(backend(served, std::nullopt, &ca));
    make_client(client, server.url("app.git"));
    git(client, {"config", "http.sslVerify", "false"});
    const auto error = fetch(client);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("disabling Git HTTPS certificate verification is not supported"));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
