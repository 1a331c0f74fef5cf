#pragma once
// load_snapshot for background readers: the same read, given up between its
// steps (answering absent) once `*cancelled` is raised.
#include <atomic>
#include <optional>
#include <string>

#include "repository/snapshot.hpp"

namespace git_client {

std::optional<RepoSnapshot> load_snapshot(const std::string& path, const std::atomic<bool>* cancelled);

}  // namespace git_client
