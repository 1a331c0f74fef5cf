#pragma once
// Where a fetch or push goes, as git works it out, for the places where
// libgit2 works it out differently.
#include <git2.h>

#include <optional>
#include <string>

#include "remote/remote_error.hpp"
#include "repository/expected.hpp"

namespace git_client {

// Points the in-memory remote (never its configuration) where git would go:
// a relative path is taken from the top of the work tree (the repository
// folder when bare), not from this process's current directory; for a push,
// the push URL also becomes the URL, since libgit2's transport for local
// paths pushes to the fetch URL whatever the push URL is.
Expected<void, RemoteError> aim_remote(git_repository* repo, git_remote* remote, git_direction direction);

// For a URL that libgit2 serves with its own transport for local paths
// (file:// or a plain folder), the folder; otherwise nothing.
std::optional<std::string> local_remote_path(const std::string& url);

}  // namespace git_client
