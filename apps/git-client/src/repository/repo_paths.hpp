#pragma once
// Checks on repository-relative paths that come from outside before any of
// them is joined to the working directory.
#include <filesystem>
#include <optional>
#include <string>

#include <git2.h>

namespace git_client {

// A relative, "/"-separated path without empty, "." or ".." components and
// without a ".git" component.
bool is_safe_repo_path(const std::string& path);

// The working directory joined with `path` when the repository has one, the
// path is safe and no directory on the way is a symbolic link; else absent.
std::optional<std::filesystem::path> workdir_file(git_repository* repo, const std::string& path);

// Whether something exists at the path itself (a dangling symbolic link counts).
bool entry_exists(const std::filesystem::path& file);

}  // namespace git_client
