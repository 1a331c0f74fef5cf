#pragma once
// WWW-Authenticate parsing: which authentication schemes a server offers.
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

// The scheme of every challenge in one header value. Challenges are split
// at commas outside double-quoted strings (backslash escapes inside quotes);
// a challenge's scheme is its first whitespace-delimited word.
std::vector<std::string> challenge_schemes(std::string_view header_value);

// True when any of the header values offers HTTP Basic.
bool offers_basic_auth(const std::vector<std::string>& header_values);

}  // namespace git_client
