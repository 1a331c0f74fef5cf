#include "remote/remote_urls.hpp"

#include <optional>
#include <string>

namespace git_client {
namespace {

// git's own test for a local path: no colon, or a slash before the first one
// (anything else is a URL or the scp-like SSH form).
bool is_relative_path(const std::string& url) {
    if (url.empty() || url.front() == '/') return false;
    const auto colon = url.find(':');
    const auto slash = url.find('/');
    return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

std::optional<std::string> anchored(git_repository* repo, const char* url) {
    if (!url || !is_relative_path(url)) return std::nullopt;
    const char* base = git_repository_workdir(repo);
    if (!base) base = git_repository_path(repo);
    if (!base) return std::nullopt;
    std::string path = base;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + url;
}

}  // namespace

Expected<void, RemoteError> aim_remote(git_repository* repo, git_remote* remote, git_direction direction) {
    std::optional<std::string> url = anchored(repo, git_remote_url(remote));
    if (const char* configured = git_remote_pushurl(remote)) {
        std::string push_url = anchored(repo, configured).value_or(configured);
        if (int rc = git_remote_set_instance_pushurl(remote, push_url.c_str()); rc != 0)
            return unexpected(RemoteError::from_libgit2(rc));
        if (direction == GIT_DIRECTION_PUSH) url = std::move(push_url);
    }
    if (url) {
        if (int rc = git_remote_set_instance_url(remote, url->c_str()); rc != 0)
            return unexpected(RemoteError::from_libgit2(rc));
    }
    return {};
}

}  // namespace git_client
