/*
 * Builds both ends of an HTTP transport test and runs git_client operations between them. A test
 * usually creates a bare repository, starts a server with the options from backend or scripted,
 * gives the server's URL to make_client and then calls fetch, pull or push. Those three reduce the
 * result to an error text, or nullopt on success. Linking this code in also removes proxy
 * variables from the environment before the first test runs.
 */
#include "http_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "remote/remote_operations.hpp"

namespace http_test {

using namespace test_support;

namespace {
// The transport must reach the loopback test servers directly.
class NoProxyEnvironment : public testing::Environment {
public:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    }
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of
// the object, so nothing here may delete it.
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

template <typename Result>
std::optional<std::string> text_of(const Result& r) {
    if (r) return std::nullopt;
    return r.error().render();
}
}  // namespace

std::string make_served_repo(const fs::path& root, const std::string& name) {
    const fs::path work = root / (name + "-work");
    git_init(work);
    commit_file(work, "README.md", "hello over http\n", "first");
    const fs::path bare = root / name;
    git(root, {"clone", "-q", "--bare", work.string(), bare.string()});
    return git_line(bare, {"rev-parse", "refs/heads/main"});
}

HttpServerOptions backend(const fs::path& root, std::optional<std::pair<std::string, std::string>> auth,
                          const TestCa* tls) {
    HttpServerOptions options;
    options.project_root = root;
    options.basic_auth = std::move(auth);
    // Without a TestCa the certificate and key keep their defaults.
    if (tls) {
        options.tls_cert = tls->server_cert;
        options.tls_key = tls->server_key;
    }
    return options;
}

HttpServerOptions scripted(std::function<CannedResponse(const SeenRequest&)> script) {
    HttpServerOptions options;
    options.script = std::move(script);
    return options;
}

void make_client(const fs::path& dir, const std::string& url) {
    git_init(dir);
    git(dir, {"remote", "add", "origin", url});
}

void write_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    // The owner bits are added to the existing mode, so the other permissions stay as write_file
    // left them.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::optional<std::string> fetch(const fs::path& repo) { return text_of(git_client::fetch(repo.string(), std::nullopt)); }
std::optional<std::string> pull(const fs::path& repo) { return text_of(git_client::pull(repo.string(), std::nullopt)); }
std::optional<std::string> push(const fs::path& repo) { return text_of(git_client::push(repo.string(), std::nullopt)); }

}  // namespace http_test
