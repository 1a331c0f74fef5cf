/*
 * Reads a repository's commits, branches and tags into a HistoryPart, either directly for a caller
 * or on a background thread owned by HistoryRead. The thread opens its own repository, finds the
 * checked-out branch, reads the lists, publishes the result under a mutex and then calls back.
 * Callers poll or wait for completion, take the part and join it into their snapshot.
 */
#include "repository/history_read.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <system_error>

#include "repository/commit_graph.hpp"
#include "repository/open_repository.hpp"
#include "repository/snapshot_parts.hpp"

namespace git_client {
namespace {

// How far the history's thread stands back for the working tree's read and the first frames.
constexpr int kHistoryNice = 10;

std::optional<HistoryPart> read_history_from(git_repository* repo, const std::string& head,
                                             const std::atomic<bool>* cancelled) {
    const auto stop = [cancelled] { return cancelled != nullptr && cancelled->load(std::memory_order_relaxed); };
    RepoSnapshot snapshot;
    snapshot.head = head;
    read_history(repo, snapshot);
    // The flag is looked at only between reads, so a cancelled read still finishes the walk it is
    // in.
    if (stop()) return std::nullopt;
    read_branches(repo, snapshot);
    read_tags(repo, snapshot);
    if (stop()) return std::nullopt;
    return HistoryPart{std::move(snapshot.commits), std::move(snapshot.branches), std::move(snapshot.tags)};
}

}  // namespace

std::optional<HistoryPart> read_history_part(const std::string& path, const std::string& head,
                                             const std::atomic<bool>* cancelled) {
    Libgit2Guard libgit2;
    auto opened = open_repository(path);
    if (!opened) return std::nullopt;
    return read_history_from(opened->get(), head, cancelled);
}

void join_history(RepoSnapshot& snapshot, HistoryPart part) {
    snapshot.commits = std::move(part.commits);
    snapshot.branches = std::move(part.branches);
    snapshot.tags = std::move(part.tags);
    // The layout works on the snapshot's commits, so they must have been moved in first.
    snapshot.graph_width = layout_graph(snapshot.commits).width;
}

HistoryRead::HistoryRead(std::string path, std::function<void()> finished)
    : path_(std::move(path)), finished_(std::move(finished)) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: read it here rather than not at all.
        run();
    }
}

HistoryRead::~HistoryRead() {
    cancelled_ = true;
    // There is nothing to join when the constructor had to read on the calling thread.
    if (thread_.joinable()) thread_.join();
}

void HistoryRead::run() {
    // On Linux a thread's nice value is its own.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kHistoryNice);
    std::optional<HistoryPart> part;
    {
        // Declared before the repository handle, so it is destroyed after it; both are gone before
        // the result is published.
        Libgit2Guard libgit2;
        if (auto opened = open_repository(path_)) {
            // The checked-out branch, read here so that the caller need not wait for it.
            RepoSnapshot head;
            read_head_label(opened->get(), head);
            part = read_history_from(opened->get(), head.head, &cancelled_);
        }
    }
    {
        // Both fields change under one lock, so whoever sees done_ set also finds the part in
        // place.
        std::lock_guard lock(mutex_);
        part_ = std::move(part);
        done_ = true;
    }
    done_changed_.notify_all();
    // Called with the mutex released, so the callback may itself call done() or take() without
    // deadlock.
    if (finished_) finished_();
}

bool HistoryRead::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void HistoryRead::wait() const {
    std::unique_lock lock(mutex_);
    done_changed_.wait(lock, [this] { return done_; });
}

std::optional<HistoryPart> HistoryRead::take() {
    std::lock_guard lock(mutex_);
    return std::move(part_);
}

}  // namespace git_client
