#pragma once
// The snapshot lists a renamed file under its new path. Operations on that
// path also have to act on the old one, or half of the rename stays behind.
#include <git2.h>

#include <optional>
#include <string>

namespace git_client {

// The old path when `path` is the new side of a rename between HEAD and the index.
std::optional<std::string> staged_rename_source(git_repository* repo, const std::string& path);

// The old path when `path` is the new side of a rename between the index and
// the working tree (a deleted tracked file whose content reappears untracked).
std::optional<std::string> worktree_rename_source(git_repository* repo, const std::string& path);

}  // namespace git_client
