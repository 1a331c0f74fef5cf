/*
 * Checks repository-relative paths as text, then joins them to the working directory while looking
 * at each folder on the way.
 */
#include "repository/repo_paths.hpp"

#include <string_view>
#include <system_error>

namespace git_client {

bool is_safe_repo_path(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
    std::string_view rest(path);
    while (true) {
        const auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        // An empty part also catches "a//b" and a trailing slash, as in "src/".
        if (part.empty() || part == "." || part == "..") return false;
        // Setting bit 0x20 lowers ASCII capitals, so ".GIT" is refused too, while the length test
        // lets ".gitignore" through.
        if (part.size() == 4 && (part[0] == '.') && (part[1] | 0x20) == 'g' && (part[2] | 0x20) == 'i' &&
            (part[3] | 0x20) == 't') {
            return false;
        }
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

std::optional<std::filesystem::path> workdir_file(git_repository* repo, const std::string& path) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr || !is_safe_repo_path(path)) return std::nullopt;
    std::filesystem::path file(workdir);
    std::string_view rest(path);
    // Only the folders before the last "/" are tested: for "a/b/c" these are "a" and "a/b". The
    // last part may itself be a link, which callers get as it is.
    for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        file /= std::string(rest.substr(0, slash));
        std::error_code ec;
        auto status = std::filesystem::symlink_status(file, ec);
        // A missing directory only means the file is absent; a link could lead anywhere.
        if (status.type() == std::filesystem::file_type::symlink) return std::nullopt;
        rest.remove_prefix(slash + 1);
    }
    file /= std::string(rest);
    return file;
}

bool entry_exists(const std::filesystem::path& file) {
    std::error_code ec;
    // A status that cannot be read counts as absent, without throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(file, ec));
}

}  // namespace git_client
