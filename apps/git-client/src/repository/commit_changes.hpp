#pragma once
// What one commit changed: its files with line counts and their diffs,
// against its first parent (a root commit against the empty tree). Read off
// the interface thread; holds no libgit2 object.
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "repository/snapshot.hpp"

namespace git_client {

struct CommitChanges {
    std::string id;  // the commit these belong to
    std::vector<FileEntry> files;
    std::map<std::string, FileDiff> diffs;  // by path
    bool merge = false;                     // compared with the first of several parents
    std::optional<std::string> error;       // why nothing could be read
};

// Reads commit `id` of the repository at `repo_path`. Raising `cancelled`
// makes it stop early; what it answers then is not meant to be used.
CommitChanges read_commit_changes(const std::string& repo_path, const std::string& id,
                                  const std::atomic<bool>& cancelled);

}  // namespace git_client
