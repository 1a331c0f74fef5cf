/*
 * Reads libgit2's per-thread error state and builds the message chain around it. A libgit2 failure
 * is rendered to one string at once and becomes the innermost link; context then wraps it, and
 * render joins the links. The read has to happen on the thread of the failed call, before another
 * libgit2 call replaces the error.
 */
#include "remote/remote_error.hpp"

#include <git2.h>

#include "remote/libgit2_error_names.hpp"

namespace git_client {

Libgit2Error last_libgit2_error(int code) {
    Libgit2Error error;
    error.code = code;
    const git_error* last = git_error_last();
    if (last && last->message) {
        error.message = last->message;
        error.error_class = last->klass;
    } else {
        error.message = "unknown libgit2 error";
        error.error_class = GIT_ERROR_NONE;
    }
    return error;
}

std::string render_libgit2_error(const Libgit2Error& error) {
    std::string text = error.message;
    if (error.error_class != GIT_ERROR_NONE) {
        text += "; class=";
        text += libgit2_error_class_name(error.error_class);
        text += " (" + std::to_string(error.error_class) + ")";
    }
    if (error.code != GIT_ERROR) {
        text += "; code=";
        text += libgit2_error_code_name(error.code);
        text += " (" + std::to_string(error.code) + ")";
    }
    return text;
}

RemoteError RemoteError::message(std::string text) { return RemoteError(std::move(text)); }

RemoteError RemoteError::from_libgit2(int code) { return from_libgit2(last_libgit2_error(code)); }

RemoteError RemoteError::from_libgit2(Libgit2Error error) {
    return RemoteError(render_libgit2_error(error));
}

// Inserting at the front keeps the outermost message first: a chain holding "b" that is given the
// context "a" renders as "a: b". It consumes the object, so calls chain on a temporary.
RemoteError RemoteError::context(std::string outer) && {
    links_.insert(links_.begin(), std::move(outer));
    return std::move(*this);
}

std::string RemoteError::render() const {
    std::string text;
    for (size_t i = 0; i < links_.size(); ++i) {
        if (i) text += ": ";
        text += links_[i];
    }
    return text;
}

}  // namespace git_client
