#include "repository/watch_events.hpp"

#include <sys/inotify.h>

#include <cstring>
#include <string_view>

namespace git_client {
namespace {

bool is_lock_file(std::string_view name) { return name.size() >= 5 && name.substr(name.size() - 5) == ".lock"; }

bool made_folder(std::uint32_t mask) { return (mask & IN_ISDIR) != 0 && (mask & (IN_CREATE | IN_MOVED_TO)) != 0; }

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool read_watch_events(const char* buffer, std::size_t length, WatchTable& table, WatchedChanges& changes,
                       NewFolders& folders) {
    bool changed = false;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= length;) {
        // The buffer need not be aligned for inotify_event when a test builds it.
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name_at = buffer + at + sizeof(inotify_event);
        at += sizeof(inotify_event) + event.len;
        if (at > length) break;
        if (event.mask & IN_Q_OVERFLOW) {
            // Changes were lost: only reading everything again is sure to be current.
            changes.add_everything();
            changed = true;
            continue;
        }
        const std::string_view name = event.len > 0 ? std::string_view(name_at, strnlen(name_at, event.len))
                                                    : std::string_view();
        if (event.mask & IN_IGNORED) {
            table.tree.erase(event.wd);
            table.repository.erase(event.wd);
            continue;
        }
        if (auto it = table.repository.find(event.wd); it != table.repository.end()) {
            // Lock files come and go around every write; the rename that ends it is what counts.
            if (is_lock_file(name)) continue;
            if (made_folder(event.mask) && (it->second.find("/refs/") != std::string::npos || name == "info")) {
                folders.refs.push_back(it->second + std::string(name) + "/");
            }
            // Folders the exclude file or a core.excludesFile the configuration named ignored
            // may be ignored no longer: the whole tree is walked again.
            const bool excludes = name == "exclude" && ends_with(it->second, "/info/");
            if (excludes || name == "config" || name == "config.worktree") folders.tree.push_back("");
            changes.add_everything();
            changed = true;
            continue;
        }
        if (auto it = table.tree.find(event.wd); it != table.tree.end()) {
            if (name == ".git") {
                // The top's is the repository itself. Below it, a .git made or removed makes
                // or unmakes a nested repository: its folder reads anew and is walked again,
                // so that its repository's own files are watched.
                if (it->second.empty()) continue;
                folders.tree.push_back(it->second);
                changes.add_path(it->second);
                changed = true;
                continue;
            }
            if (made_folder(event.mask)) folders.tree.push_back(it->second + std::string(name) + "/");
            // Folders an ignore file ignored may be ignored no longer: the folder holding it is walked again.
            if (name == ".gitignore") folders.tree.push_back(it->second);
            // An event on the watched folder itself (deleted or moved) names no entry.
            changes.add_path(it->second + std::string(name));
            changed = true;
        }
    }
    return changed;
}

}  // namespace git_client
