#pragma once
// Shared pieces of the HTTP transport tests: served repositories, client
// repositories, helper scripts, and fetch/push through the remote layer.
#include <filesystem>
#include <optional>
#include <string>

#include "support/git_sandbox.hpp"
#include "support/http_server.hpp"
#include "support/test_ca.hpp"
#include "support/temp_dir.hpp"

namespace http_test {

namespace fs = std::filesystem;

// A bare repository `root/name` with one commit on main; returns its head id.
std::string make_served_repo(const fs::path& root, const std::string& name);

// Options for a server running git http-backend over `root`.
test_support::HttpServerOptions backend(const fs::path& root,
                                        std::optional<std::pair<std::string, std::string>> auth = std::nullopt,
                                        const test_support::TestCa* tls = nullptr);
// Options for a scripted server.
test_support::HttpServerOptions scripted(std::function<test_support::CannedResponse(const test_support::SeenRequest&)> script);

// A fresh repository at `dir` whose remote "origin" is `url`.
void make_client(const fs::path& dir, const std::string& url);

// An executable shell script at `path` with `body` after the #! line.
void write_script(const fs::path& path, const std::string& body);

// Fetch, pull and push through the remote layer; the error text, or nullopt.
std::optional<std::string> fetch(const fs::path& repo);
std::optional<std::string> pull(const fs::path& repo);
std::optional<std::string> push(const fs::path& repo);

}  // namespace http_test
