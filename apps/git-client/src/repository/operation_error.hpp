#pragma once
// The failure value of every repository operation: the message the user sees
// and, when libgit2 caused it, libgit2's own error.
#include <optional>
#include <string>

namespace git_client {

struct GitErrorCause {
    int klass = 0;  // git_error_t
    int code = 0;   // git_error_code returned by the failing call
    std::string message;

    bool operator==(const GitErrorCause&) const = default;
};

struct OperationError {
    std::string message;
    std::optional<GitErrorCause> cause;

    bool operator==(const OperationError&) const = default;
};

// Captures libgit2's last error for the call that returned `code`.
GitErrorCause last_git_error(int code);

// An error with `message` caused by the libgit2 call that returned `code`.
OperationError git_failure(std::string message, int code);

// An error whose message is libgit2's own message for the failed call.
OperationError git_failure(int code);

// Why libgit2 failed to read the index, in the user's words, when its own
// message does not say: a sparse index (`index.sparse`, the "sdir"
// extension) is beyond libgit2 1.5, which refuses to read or write it.
// Empty for any other message.
std::string unreadable_index_reason(const std::string& libgit2_message);

}  // namespace git_client
