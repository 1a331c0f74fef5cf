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

// A name (file, branch) made safe to draw: invalid bytes become U+FFFD, and
// control and bidirectional-formatting characters are shown as escapes such
// as "\t" or "\u202E" instead of acting on the text around them.
std::string printable_name(std::string_view bytes);

// The text with ASCII letters lowered, as git folds case in names and searches.
std::string ascii_lowered(std::string_view text);

// Text trimmed of ASCII white space at both ends.
std::string_view trim_ws(std::string_view text);

}  // namespace git_client
