#pragma once
// The one way every operation finds its repository.
#include <optional>
#include <string>

#include "repository/expected.hpp"
#include "repository/git_handles.hpp"
#include "repository/operation_error.hpp"

namespace git_client {

// Discovers the repository at or above `path` and opens it. Fails with
// "no git repository at or above {path}", or, for a repository another user
// owns, a text naming the ownership and git's safe.directory setting.
Expected<GitPtr<git_repository>, OperationError> open_repository(const std::string& path);

// Why the repository at or above `path` cannot be opened, when one is there:
// another user owns it, or the ".git" file git stops at leads nowhere (a
// linked worktree whose main repository moved, a malformed file). Absent when
// it opens, or when there is no repository at all.
std::optional<std::string> open_refusal(const std::string& path);

// The working directory of the repository at or above `path` (ends with "/");
// absent for a bare repository or when none is found.
std::optional<std::string> repository_workdir(const std::string& path);

// Whether a repository is still found at or above `path`, readable or not:
// tells a repository that went away from one that failed to read.
bool repository_found(const std::string& path);

// Starts libgit2 for the rest of the process (once; any thread), so that every
// later read and the watcher share one start-up (certificates, configuration
// paths), and keeps commits out of libgit2's object cache: a history walk
// reads tens of thousands of them once, and caching them only costs memory
// and the time to allocate it.
void start_libgit2_for_process();

}  // namespace git_client
