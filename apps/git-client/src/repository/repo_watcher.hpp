#pragma once
// Notices changes to a repository made from outside the program (an editor
// saving a file, git run in a terminal) through inotify, on a thread of its
// own: the working tree's folders (not the ones Git ignores) and the
// repository's own files (HEAD, index, MERGE_HEAD, packed-refs, refs/...).
// After changes have settled it calls `notify` on that thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "repository/expected.hpp"
#include "repository/watched_changes.hpp"

namespace git_client {

class RepoWatcher {
public:
    enum class Coverage : std::uint8_t {
        Starting,         // the initial watches are being placed
        Full,             // working tree and repository files
        RepositoryFiles,  // the kernel's watch limit leaves the working tree unwatched
    };
    using Notify = std::function<void(const WatchedChanges&)>;

    // Watches the repository found at or above `path`. `notify` runs on the
    // watcher thread, once per settled burst of changes, with what the burst
    // touched (everything after a queue overflow, where individual changes are lost).
    static Expected<std::unique_ptr<RepoWatcher>, std::string> start(
        const std::string& path, Notify notify, std::chrono::milliseconds settle = std::chrono::milliseconds(150));
    RepoWatcher(const RepoWatcher&) = delete;
    RepoWatcher& operator=(const RepoWatcher&) = delete;
    // Stops the thread and closes the descriptors.
    ~RepoWatcher();

    Coverage coverage() const { return coverage_.load(); }
    // How many folders are watched (for tests and diagnostics).
    std::size_t watch_count() const { return watches_.load(); }

    struct State;

private:
    RepoWatcher() = default;
    std::atomic<Coverage> coverage_{Coverage::Starting};
    std::atomic<std::size_t> watches_{0};
    std::atomic<bool> stopping_{false};
    int inotify_fd_ = -1;
    int stop_fd_ = -1;
    std::thread thread_;
};

}  // namespace git_client
