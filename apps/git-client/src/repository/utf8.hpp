#pragma once
// UTF-8 checks for names and texts that come from the repository.
#include <optional>
#include <string>
#include <string_view>

namespace git_client {

bool is_valid_utf8(std::string_view bytes);

// The text with each invalid byte sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text when it is valid UTF-8, else absent. A null pointer is absent too.
std::optional<std::string> utf8_or_none(const char* bytes);

// Text trimmed of ASCII white space at both ends.
std::string_view trim_ws(std::string_view text);

}  // namespace git_client
