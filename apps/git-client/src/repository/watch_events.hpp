#pragma once
// The repository watcher's reading of inotify events: which watch an event
// came from, what it means for the repository, and which new folders want
// watches of their own. Apart from the watcher's thread, so that tests can
// feed it events the kernel seldom sends (a queue overflow).
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "repository/watched_changes.hpp"

namespace git_client {

struct WatchTable {
    // Working-tree folders relative to its top: "" is the top, "sub/dir/" below it.
    std::unordered_map<int, std::string> tree;
    // The repository's own folders, full paths ending with "/".
    std::unordered_map<int, std::string> repository;
};

// Folders that appeared under watched ones and want watches of their own, and
// folders whose unignored folders are to be walked again (an ignore file changed).
struct NewFolders {
    std::vector<std::string> tree;  // relative, "" or ending with "/"
    std::vector<std::string> refs;  // the repository's own (refs/..., info/), full, ending with "/"
};

// Reads `length` bytes of inotify events: adds what they changed to `changes`,
// forgets the watches the kernel dropped and lists new folders in `folders`.
// True when anything that matters changed.
bool read_watch_events(const char* buffer, std::size_t length, WatchTable& table, WatchedChanges& changes,
                       NewFolders& folders);

}  // namespace git_client
