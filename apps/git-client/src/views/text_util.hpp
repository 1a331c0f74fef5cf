#pragma once
// Small text helpers the views share.
#include <string>
#include <string_view>

namespace git_client {

// The text without surrounding ASCII white space.
inline std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

}  // namespace git_client
