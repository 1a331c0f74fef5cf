#pragma once
// Asking the configured credential helpers for a user name and password
// (Git's credential-helper protocol, "get" only).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http_transport/credential_scope.hpp"
#include "repository/expected.hpp"

namespace git_client {

struct Credentials {
    std::string username;
    std::string password;
};

// The request text for a helper; refuses fields that would break the
// line-based protocol and requests without a host.
Expected<std::string, std::string> credential_request_text(const CredentialScope& scope,
                                                          const std::optional<std::string>& username);

struct HelperAnswer {
    std::optional<std::string> username;
    std::optional<std::string> password;
};
// Reads a helper's output into `answer`, keeping values already known.
Expected<void, std::string> read_helper_answer(std::string_view output, HelperAnswer& answer);

// Runs the scope's helpers in order until a user name and password are known.
Expected<Credentials, std::string> fill_credentials(const CredentialScope& scope,
                                                    std::chrono::milliseconds time_limit);

}  // namespace git_client
