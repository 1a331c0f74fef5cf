#pragma once
// The error of a remote operation: a chain of messages, outermost first,
// rendered as one text joined by ": ". A libgit2 error in the chain keeps its
// class and code so the rendered text says which subsystem failed.
#include <optional>
#include <string>
#include <vector>

namespace git_client {

// One libgit2 error as libgit2 reported it.
struct Libgit2Error {
    std::string message;
    int error_class = 0;  // git_error_t; 0 = no class
    int code = -1;        // git_error_code; -1 = generic error
};

// The last libgit2 error of this thread, for a call that returned `code`.
Libgit2Error last_libgit2_error(int code);

// "message; class=Net (12); code=NotFound (-3)"; the class part is left out
// without a class, the code part for the generic error.
std::string render_libgit2_error(const Libgit2Error& error);

class RemoteError {
public:
    RemoteError() = default;  // an empty chain; only as a placeholder
    // A plain message of our own.
    static RemoteError message(std::string text);
    // The libgit2 error behind a failed call that returned `code`.
    static RemoteError from_libgit2(int code);
    static RemoteError from_libgit2(Libgit2Error error);

    // Wraps this error as the cause of `outer`.
    RemoteError context(std::string outer) &&;

    // Outermost message first, each cause after ": ".
    std::string render() const;
    // The outermost message alone.
    std::string outermost() const { return links_.empty() ? std::string() : links_.front(); }

private:
    explicit RemoteError(std::string first) { links_.push_back(std::move(first)); }
    std::vector<std::string> links_;  // rendered links, innermost last
};

}  // namespace git_client
