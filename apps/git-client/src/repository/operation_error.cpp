/*
 * Builds OperationError values from libgit2's last-error state, so call these right after the
 * failing call, before another libgit2 call can replace that state.
 */
#include "repository/operation_error.hpp"

#include <git2.h>

#include <utility>

namespace git_client {

GitErrorCause last_git_error(int code) {
    GitErrorCause cause;
    cause.code = code;
    if (const git_error* e = git_error_last(); e != nullptr) {
        cause.klass = e->klass;
        if (e->message != nullptr) cause.message = e->message;
    }
    // Keeps the message non-empty when libgit2 left no text: code -3 gives "libgit2 error -3".
    if (cause.message.empty()) cause.message = "libgit2 error " + std::to_string(code);
    return cause;
}

OperationError git_failure(std::string message, int code) {
    return OperationError{std::move(message), last_git_error(code)};
}

OperationError git_failure(int code) {
    GitErrorCause cause = last_git_error(code);
    std::string message = cause.message;
    return OperationError{std::move(message), std::move(cause)};
}

}  // namespace git_client
