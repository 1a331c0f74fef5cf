#pragma once
// How the worker opens its own repository handle: found the same way the
// local operations find theirs, with the failure kept as an error chain.
#include <string>

#include "remote/remote_error.hpp"
#include "repository/expected.hpp"
#include "repository/git_handles.hpp"

namespace git_client {

Expected<GitPtr<git_repository>, RemoteError> open_remote_repository(const std::string& path);

}  // namespace git_client
