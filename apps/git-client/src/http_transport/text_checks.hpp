#pragma once
// Small text predicates shared by the credential and HTTP code.
#include <string_view>

#include "repository/utf8.hpp"  // is_valid_utf8

namespace git_client {

// True when the text holds a carriage return, a line feed or a NUL: such a
// value would break a line-based protocol.
bool has_line_break_or_nul(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
std::string_view trim_ascii_whitespace(std::string_view text);

}  // namespace git_client
