#pragma once
// Where credentials for one remote URL come from: the helpers, user name and
// path that the configuration gives for that URL.
#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "repository/expected.hpp"

namespace git_client {

struct CredentialScope {
    std::string url;                     // exactly as configured
    std::string protocol;                // URL scheme
    std::string host;                    // host, ":" + port when named
    std::optional<std::string> path;     // only with useHttpPath
    std::optional<std::string> username;
    std::vector<std::string> helpers;    // entries in order
};

// The configuration key prefixes for a URL, general to specific:
// "credential", "credential.<origin>", "credential.<url>" (when different).
std::vector<std::string> credential_key_prefixes(const std::string& url);

// One scope per HTTP(S) URL of the remote (fetch URL, then push URL).
Expected<std::vector<CredentialScope>, std::string> credential_scopes(const git_config* config,
                                                                      git_remote* remote);

// The scope for any URL with a scheme and a host (used for other transports).
// nullopt when the URL does not parse.
Expected<std::optional<CredentialScope>, std::string> credential_scope_for_url(const git_config* config,
                                                                               const std::string& url,
                                                                               bool http_only);

}  // namespace git_client
