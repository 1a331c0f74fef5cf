/*
 * Turns a remote's relative URLs into paths under the repository and recognises URLs that name a
 * local folder. Both jobs are plain string tests, except that a URL without a file prefix must
 * also exist as a directory on disk. Failures from libgit2's setters come back as a RemoteError.
 */
#include "remote/remote_urls.hpp"

#include <sys/stat.h>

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

// Absent means "leave the URL as it is": it is null, empty, absolute or has a scheme or host.
std::optional<std::string> anchored(git_repository* repo, const char* url) {
    if (!url || !is_relative_path(url)) return std::nullopt;
    const char* base = git_repository_workdir(repo);
    if (!base) base = git_repository_path(repo);
    if (!base) return std::nullopt;
    std::string path = base;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + url;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The length test comes first so that both digits exist before they are read; one bad
        // escape rejects the whole text. "%41" gives 4 * 16 + 1 = 65, 'A'.
        if (i + 2 >= text.size() || hex_digit(text[i + 1]) < 0 || hex_digit(text[i + 2]) < 0) return std::nullopt;
        out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
        i += 2;
    }
    return out;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::string> local_remote_path(const std::string& url) {
    // libgit2's routing: a file:// URL, or a folder that has neither a scheme
    // nor a colon (a colon makes it the scp-like SSH form).
    for (const char* prefix : {"file:///", "file://localhost/"}) {
        const std::string start(prefix);
        if (url.compare(0, start.size(), start) == 0) return percent_decoded(url.substr(start.size() - 1));
    }
    if (url.find(':') != std::string::npos) return std::nullopt;
    // A relative folder is tested against the process's current directory.
    return is_directory(url) ? std::optional<std::string>(url) : std::nullopt;
}

Expected<void, RemoteError> aim_remote(git_repository* repo, git_remote* remote, git_direction direction) {
    std::optional<std::string> url = anchored(repo, git_remote_url(remote));
    if (const char* configured = git_remote_pushurl(remote)) {
        std::string push_url = anchored(repo, configured).value_or(configured);
        if (int rc = git_remote_set_instance_pushurl(remote, push_url.c_str()); rc != 0)
            return unexpected(RemoteError::from_libgit2(rc));
        // Replaces the anchored fetch URL, and sets one even where the fetch URL needed no
        // anchoring.
        if (direction == GIT_DIRECTION_PUSH) url = std::move(push_url);
    }
    // Still absent when the fetch URL was not relative and no push URL took its place; the remote
    // then keeps its own.
    if (url) {
        if (int rc = git_remote_set_instance_url(remote, url->c_str()); rc != 0)
            return unexpected(RemoteError::from_libgit2(rc));
    }
    return {};
}

}  // namespace git_client
