#pragma once
// URL parsing for the HTTP transport and credential scopes (libcurl's URL API).
#include <optional>
#include <string>

namespace git_client {

struct UrlParts {
    std::string scheme;               // lower case
    std::string host;                 // IPv6 literals keep their brackets
    std::optional<std::string> port;  // only when explicit and not the scheme's default
    std::string user;                 // percent-decoded; empty when absent
    bool has_user = false;
    bool has_password = false;
    bool has_query = false;
    bool has_fragment = false;
    std::string path;                 // as written (still percent-encoded), begins with '/'
};

std::optional<UrlParts> parse_url(const std::string& url);

// host, plus ":" + port when the URL names a non-default port.
std::string host_label(const UrlParts& url);
// scheme "://" host_label, as a web origin is written.
std::string origin(const UrlParts& url);

// The URL without its user name (and password); nullopt when it cannot be rebuilt.
std::optional<std::string> url_without_user(const std::string& url);
// The same URL with a new path and query (empty query removes it).
std::optional<std::string> url_with_path_and_query(const std::string& url, const std::string& path,
                                                   const std::string& query);

}  // namespace git_client
