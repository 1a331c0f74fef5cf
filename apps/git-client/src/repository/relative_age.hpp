#pragma once
// Age of a commit as short text ("just now", "5 min ago", "yesterday", ...).
// Plain C++ so the Git core can use it without the toolkit.
#include <cstdint>
#include <string>

namespace git_client {

std::string relative_age(std::int64_t seconds);

}  // namespace git_client
