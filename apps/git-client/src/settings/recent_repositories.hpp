#pragma once
// The recently opened repositories, newest first, kept in the persisted
// document as the map "recent_repositories" ("0", "1", ... to paths).
#include <string>
#include <vector>

#include "framework/persist/document.hpp"

namespace git_client {

inline constexpr std::size_t kRecentRepositoryLimit = 8;

// The stored paths in order; entries that are not text are skipped.
std::vector<std::string> read_recent_repositories(durable_store::Document& document);
// Puts `path` first (once), keeping at most kRecentRepositoryLimit paths; a
// path that is not UTF-8 is left out.
void remember_recent_repository(durable_store::Document& document, const std::string& path);

}  // namespace git_client
