#pragma once
// JSON parsing that refuses an object with the same member twice.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "repository/expected.hpp"

namespace vesk_ui::json {

inline constexpr std::size_t kMaxNesting = 64;
inline constexpr std::size_t kMaxDocumentBytes = 1 << 20;

// The parsed value, or a message naming what is wrong (syntax error with its
// position, the duplicated member, nesting deeper than kMaxNesting, text
// longer than kMaxDocumentBytes). Members keep their order.
git_client::Expected<nlohmann::ordered_json, std::string> parse_strict(std::string_view text);

}  // namespace vesk_ui::json
