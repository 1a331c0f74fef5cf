#pragma once
// load_snapshot for background readers: the same read, given up between its
// steps (answering absent) once `*cancelled` is raised.
#include <atomic>
#include <optional>
#include <string>

#include "repository/snapshot.hpp"

namespace git_client {

std::optional<RepoSnapshot> load_snapshot(const std::string& path, const std::atomic<bool>* cancelled);

// The snapshot without its history, branches and tags, for a window that
// shows the working tree while a `HistoryRead` reads the rest.
std::optional<RepoSnapshot> load_snapshot_without_history(const std::string& path);

}  // namespace git_client
