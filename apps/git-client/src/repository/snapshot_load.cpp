#include <future>
#include <system_error>

#include "repository/cancellable_load.hpp"
#include "repository/commit_graph.hpp"
#include "repository/open_repository.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/utf8.hpp"

namespace git_client {

char status_letter(FileStatus status) { return "AMDR?!T"[static_cast<int>(status)]; }

std::optional<RepoSnapshot> load_snapshot(const std::string& path) { return load_snapshot(path, nullptr); }

namespace {

// The history and the references: object-database work, independent of the
// working-tree scan, so it runs beside it with a repository handle of its own
// (libgit2 handles are not shared between threads).
struct HistoryPart {
    bool opened = false;
    std::vector<CommitRow> commits;
    std::vector<BranchRow> branches;
    std::vector<TagRow> tags;
};

HistoryPart read_history_part(const std::string& path, const std::string& head, const std::atomic<bool>* cancelled) {
    Libgit2Guard libgit2;
    HistoryPart part;
    auto opened = open_repository(path);
    if (!opened) return part;
    part.opened = true;
    RepoSnapshot snapshot;
    snapshot.head = head;  // the branch list marks the checked-out branch by name
    read_history(opened->get(), snapshot);
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) return part;
    read_branches(opened->get(), snapshot);
    read_tags(opened->get(), snapshot);
    part.commits = std::move(snapshot.commits);
    part.branches = std::move(snapshot.branches);
    part.tags = std::move(snapshot.tags);
    return part;
}

}  // namespace

std::optional<RepoSnapshot> load_snapshot(const std::string& path, const std::atomic<bool>* cancelled) {
    const auto stop = [cancelled] { return cancelled != nullptr && cancelled->load(std::memory_order_relaxed); };
    Libgit2Guard libgit2;
    auto opened = open_repository(path);
    if (!opened) return std::nullopt;
    git_repository* repo = opened->get();

    RepoSnapshot snapshot;
    if (const char* workdir = git_repository_workdir(repo)) {
        snapshot.path = utf8_lossy(workdir);
        std::string_view dir(snapshot.path);
        while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
        const auto slash = dir.rfind('/');
        std::string_view last = slash == std::string_view::npos ? dir : dir.substr(slash + 1);
        snapshot.name = last.empty() ? "repository" : std::string(last);
    }
    read_identity(repo, snapshot);
    read_head_label(repo, snapshot);
    if (stop()) return std::nullopt;

    std::future<HistoryPart> history;
    try {
        history = std::async(std::launch::async, read_history_part, path, snapshot.head, cancelled);
    } catch (const std::system_error&) {
        // No thread to spare: read it here once the working tree is done.
    }
    const bool listed = read_status_lists(repo, snapshot);
    if (!stop() && listed) read_diffs(repo, snapshot);
    read_stashes(repo, snapshot);
    read_remotes(repo, snapshot);
    read_repo_state(repo, snapshot);
    HistoryPart part = history.valid() ? history.get() : read_history_part(path, snapshot.head, cancelled);
    // The repository went away while it was being read.
    if (!part.opened || stop()) return std::nullopt;
    snapshot.commits = std::move(part.commits);
    snapshot.branches = std::move(part.branches);
    snapshot.tags = std::move(part.tags);
    snapshot.graph_width = layout_graph(snapshot.commits).width;
    return snapshot;
}

}  // namespace git_client
