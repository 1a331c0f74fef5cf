#pragma once
// A repository's history, branches and tags, read on a thread of their own
// so that a window can show the working tree before them. The history is the
// slower half of a snapshot where no commit-graph file helps the walk.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "repository/snapshot.hpp"

namespace git_client {

struct HistoryPart {
    std::vector<CommitRow> commits;
    std::vector<BranchRow> branches;
    std::vector<TagRow> tags;
};

// Reads the part with a repository handle of its own (libgit2 handles are not
// shared between threads). `head` names the checked-out branch, which the
// branch list marks. Absent when the repository cannot be opened, or once
// `*cancelled` is raised.
std::optional<HistoryPart> read_history_part(const std::string& path, const std::string& head,
                                             const std::atomic<bool>* cancelled);

// Puts the part into `snapshot`; the graph's width follows its commits.
void join_history(RepoSnapshot& snapshot, HistoryPart part);

class HistoryRead {
public:
    // Starts reading. `finished` runs on the reading thread once the part is
    // read (to wake a frame loop that waits for it).
    HistoryRead(std::string path, std::function<void()> finished);
    HistoryRead(const HistoryRead&) = delete;
    HistoryRead& operator=(const HistoryRead&) = delete;
    // Raises the stop flag and waits for the thread.
    ~HistoryRead();

    const std::string& path() const { return path_; }
    bool done() const;
    void wait() const;
    // Once done: the part, or absent when it could not be read.
    std::optional<HistoryPart> take();

private:
    void run();

    std::string path_;
    std::function<void()> finished_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable done_changed_;
    bool done_ = false;
    std::optional<HistoryPart> part_;
    std::thread thread_;
};

}  // namespace git_client
