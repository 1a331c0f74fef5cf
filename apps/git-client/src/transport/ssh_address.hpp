#pragma once
// Interpretation of SSH remote addresses: ssh:// URLs (also git+ssh://,
// ssh+git://) and the scp-like form [user@]host:path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "repository/expected.hpp"

namespace git_client {

struct SshAddress {
    std::string user;
    std::string host;  // without IPv6 brackets
    std::uint16_t port = 22;
    std::string path;
};

// Where a user name comes from when the address carries none, in order.
struct SshUserFallbacks {
    std::optional<std::string> configured;  // credential.username
    std::optional<std::string> env_user;    // USER
    std::optional<std::string> env_username;  // USERNAME
};

// Reads USER and USERNAME from the environment.
SshUserFallbacks user_fallbacks_from_environment(std::optional<std::string> configured);

Expected<SshAddress, std::string> parse_ssh_address(std::string_view address,
                                                    const SshUserFallbacks& fallbacks);

}  // namespace git_client
