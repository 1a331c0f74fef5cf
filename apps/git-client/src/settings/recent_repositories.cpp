/*
 * Keeps the list as numbered text slots in one map, reading it back in slot order and rewriting
 * the slots from zero when a different path comes first.
 */
#include "settings/recent_repositories.hpp"

#include <algorithm>

#include "repository/utf8.hpp"

namespace git_client {

namespace {

constexpr const char* kKey = "recent_repositories";

}  // namespace

std::vector<std::string> read_recent_repositories(durable_store::Document& document) {
    std::vector<std::string> out;
    auto map = document.root().get_map(kKey);
    if (!map) return out;
    for (std::size_t i = 0; i < kRecentRepositoryLimit; ++i) {
        auto path = map->get_text(std::to_string(i));
        // A gap does not end the list: with only slots 0 and 2 filled, both paths come back, at
        // positions 0 and 1.
        if (path && !path->empty()) out.push_back(std::move(*path));
    }
    return out;
}

void remember_recent_repository(durable_store::Document& document, const std::string& path) {
    // The settings hold text: a path whose bytes are not UTF-8 is opened, not remembered.
    if (!is_valid_utf8(path)) return;
    std::vector<std::string> paths = read_recent_repositories(document);
    if (!paths.empty() && paths.front() == path) return;  // nothing to write
    // Erasing first makes a known path move, not repeat: A, B, C becomes C, A, B when C is opened.
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > kRecentRepositoryLimit) paths.resize(kRecentRepositoryLimit);
    auto map = document.root().put_map(kKey);
    if (!map) return;
    for (std::size_t i = 0; i < paths.size(); ++i) (void)map->put_text(std::to_string(i), paths[i]);
}

}  // namespace git_client
