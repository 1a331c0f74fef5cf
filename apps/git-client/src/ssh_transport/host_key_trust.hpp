#pragma once
// Host-key trust from the user's OpenSSH known_hosts file. The file is read
// at every check and never written: an unlisted host is refused.
#include <cstdint>
#include <string>
#include <string_view>

#include "repository/expected.hpp"
#include "ssh_transport/ssh_handles.hpp"

namespace git_client {

// Decodes Base64 SSH wire-format key data into a public key.
Expected<SshKeyPtr, std::string> parse_public_key_base64(std::string_view base64);

// "host" for port 22, otherwise "[host]:port".
std::string host_label(std::string_view host, std::uint16_t port);

// Trusted, or the reason the server key is refused.
Expected<void, std::string> check_host_key(const std::string& known_hosts_path,
                                           std::string_view host, std::uint16_t port,
                                           ssh_key server_key);

// The same decision over the file's text, for callers that already read it.
Expected<void, std::string> check_host_key_text(std::string_view known_hosts_text,
                                                std::string_view host, std::uint16_t port,
                                                ssh_key server_key);

}  // namespace git_client
