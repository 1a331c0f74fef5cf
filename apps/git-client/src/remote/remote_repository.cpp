/*
 * Opens the worker's repository handle and converts a local failure into a RemoteError chain: the
 * operation's message outermost and the libgit2 cause, when there is one, innermost.
 */
#include "remote/remote_repository.hpp"

#include "repository/open_repository.hpp"

namespace git_client {

Expected<GitPtr<git_repository>, RemoteError> open_remote_repository(const std::string& path) {
    auto repo = open_repository(path);
    if (repo) return std::move(*repo);
    const OperationError& failure = repo.error();
    if (!failure.cause) return unexpected(RemoteError::message(failure.message));
    Libgit2Error cause{failure.cause->message, failure.cause->klass, failure.cause->code};
    return unexpected(RemoteError::from_libgit2(std::move(cause)).context(failure.message));
}

}  // namespace git_client
