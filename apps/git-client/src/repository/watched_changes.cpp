#include "repository/watched_changes.hpp"

namespace git_client {
namespace {

// Files whose content changes how other paths are listed or diffed, and the
// top's .mailmap, which names the history's authors.
bool affects_other_paths(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name == ".gitignore" || name == ".gitattributes" || name == ".gitmodules" || path == ".mailmap";
}

}  // namespace

void WatchedChanges::add_path(std::string_view relative) {
    if (everything) return;
    while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
    if (relative.empty() || affects_other_paths(relative)) {
        add_everything();
        return;
    }
    paths.emplace(relative);
    if (paths.size() > kMaxPaths) add_everything();
}

void WatchedChanges::add(const WatchedChanges& other) {
    if (other.everything) {
        add_everything();
        return;
    }
    for (const std::string& path : other.paths) {
        add_path(path);
        if (everything) return;
    }
}

}  // namespace git_client
