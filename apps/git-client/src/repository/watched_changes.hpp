#pragma once
// What a settled burst of outside changes touched, as the repository watcher
// saw it: a few working-tree paths, which a re-read may limit itself to, or
// something that only a whole re-read can follow.
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace git_client {

struct WatchedChanges {
    // Past this many paths a whole re-read costs about what a limited one does.
    static constexpr std::size_t kMaxPaths = 512;

    // The repository's own files changed (index, HEAD, refs, MERGE_HEAD...), the
    // kernel dropped events, too many paths changed, or a change (an ignore or
    // attributes file) alters how other paths read, or the top's .mailmap the history's authors.
    bool everything = false;
    // Working-tree paths relative to its top, "/"-separated, without a trailing
    // "/": files, or folders standing for everything below them.
    std::set<std::string> paths;

    bool empty() const { return !everything && paths.empty(); }
    // Records a changed working-tree path ("" is the top of the tree).
    void add_path(std::string_view relative);
    void add(const WatchedChanges& other);
    void add_everything() {
        everything = true;
        paths.clear();
    }
};

// Hands changes from the watcher's thread to the interface thread, merging
// those that arrive before the interface thread takes them.
class ChangeInbox {
public:
    void put(const WatchedChanges& changes) {
        std::lock_guard lock(mutex_);
        if (!pending_) pending_.emplace();
        pending_->add(changes);
    }
    std::optional<WatchedChanges> take() {
        std::lock_guard lock(mutex_);
        std::optional<WatchedChanges> taken = std::move(pending_);
        pending_.reset();
        return taken;
    }

private:
    std::mutex mutex_;
    std::optional<WatchedChanges> pending_;
};

}  // namespace git_client
