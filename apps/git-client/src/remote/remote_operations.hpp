#pragma once
// Fetch, fast-forward pull and push. These run on the worker thread, each
// with its own repository handle opened from the path.
#include <git2.h>

#include <optional>
#include <string>

#include "remote/remote_error.hpp"
#include "repository/expected.hpp"

namespace git_client {

// The requested remote when it exists ("no remote named X" otherwise);
// without a request "origin", else the first remote ("no remotes configured"
// when there is none).
Expected<std::string, RemoteError> choose_remote(git_repository* repo, const std::optional<std::string>& requested);

// Fetches the chosen remote with its configured refspecs; returns its name.
Expected<std::string, RemoteError> fetch(const std::string& path, const std::optional<std::string>& remote);

// Fetches, then fast-forwards the current branch to its upstream. Never
// merges or rebases; refuses to overwrite local changes.
Expected<void, RemoteError> pull(const std::string& path, const std::optional<std::string>& remote);

// Pushes the current branch to the same name on the chosen remote.
Expected<void, RemoteError> push(const std::string& path, const std::optional<std::string>& remote);

}  // namespace git_client
