#pragma once
// Free text inside resource identifiers: two lowercase hexadecimal digits per
// byte, so any character is safe there.
#include <string>
#include <string_view>

namespace git_client {

std::string hex_text(std::string_view text);

}  // namespace git_client
