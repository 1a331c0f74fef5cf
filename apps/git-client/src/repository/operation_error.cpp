/*
 * Turns libgit2's last error into the failure values that operations return. Both git_failure
 * forms capture it through last_git_error, then let unreadable_index_reason extend or replace the
 * user's text. Call them straight after the failing call, since a later libgit2 call can overwrite
 * the error.
 */
#include "repository/operation_error.hpp"

#include <git2.h>

#include <string>
#include <utility>

namespace git_client {

GitErrorCause last_git_error(int code) {
    GitErrorCause cause;
    cause.code = code;
    if (const git_error* e = git_error_last(); e != nullptr) {
        cause.klass = e->klass;
        if (e->message != nullptr) cause.message = e->message;
    }
    // Also covers an error record without text, so the message is never empty: code -3 gives
    // "libgit2 error -3".
    if (cause.message.empty()) cause.message = "libgit2 error " + std::to_string(code);
    return cause;
}

std::string unreadable_index_reason(const std::string& libgit2_message) {
    if (libgit2_message.find("extension: 'sdir'") == std::string::npos) return {};
    return "the index is a sparse index (index.sparse), which this program cannot read or write; "
           "git sparse-checkout init --no-sparse-index makes it a full one";
}

// The user sees the message alone, so the reason joins it.
OperationError git_failure(std::string message, int code) {
    GitErrorCause cause = last_git_error(code);
    if (std::string reason = unreadable_index_reason(cause.message); !reason.empty()) message += ": " + reason;
    return OperationError{std::move(message), std::move(cause)};
}

OperationError git_failure(int code) {
    GitErrorCause cause = last_git_error(code);
    std::string message = cause.message;
    // Only the user's text is replaced; the cause keeps libgit2's own wording.
    if (std::string reason = unreadable_index_reason(cause.message); !reason.empty()) message = reason;
    return OperationError{std::move(message), std::move(cause)};
}

}  // namespace git_client
