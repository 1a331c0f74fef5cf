#pragma once
// Human-readable ages: "just now", "5 minutes ago", "in 3 days", "2 years ago".
#include <cstdint>
#include <string>

namespace vesk_ui::format {

// seconds: how long ago; negative for a time in the future.
std::string relative(std::int64_t seconds);

}  // namespace vesk_ui::format
