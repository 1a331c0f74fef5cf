#include <future>
#include <system_error>

#include "repository/cancellable_load.hpp"
#include "repository/history_read.hpp"
#include "repository/open_repository.hpp"
#include "repository/operation_error.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/utf8.hpp"

namespace git_client {

char status_letter(FileStatus status) { return "AMDR?!T"[static_cast<int>(status)]; }

std::optional<RepoSnapshot> load_snapshot(const std::string& path) { return load_snapshot(path, nullptr); }

namespace {

// Said instead of lists that look like a clean working tree.
std::string lists_unreadable_text() {
    const GitErrorCause cause = last_git_error(-1);
    const std::string reason = unreadable_index_reason(cause.message);
    return "Changes cannot be listed: " + (reason.empty() ? cause.message : reason);
}

// The snapshot's working-tree half, with the history, branches and tags read
// beside it on another thread when `with_history` asks for them: that is
// object-database work, independent of the working-tree scan.
std::optional<RepoSnapshot> load(const std::string& path, const std::atomic<bool>* cancelled, bool with_history) {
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

    std::future<std::optional<HistoryPart>> history;
    if (with_history) {
        try {
            history = std::async(std::launch::async, read_history_part, path, snapshot.head, cancelled);
        } catch (const std::system_error&) {
            // No thread to spare: read it here once the working tree is done.
        }
    }
    const bool listed = read_status_lists(repo, snapshot);
    if (!listed) snapshot.lists_unreadable = lists_unreadable_text();
    if (!stop() && listed) read_diffs(repo, snapshot);
    read_stashes(repo, snapshot);
    read_remotes(repo, snapshot);
    read_repo_state(repo, snapshot);
    if (!with_history) return stop() ? std::nullopt : std::optional<RepoSnapshot>(std::move(snapshot));
    auto part = history.valid() ? history.get() : read_history_part(path, snapshot.head, cancelled);
    // The repository went away while it was being read.
    if (!part || stop()) return std::nullopt;
    join_history(snapshot, std::move(*part));
    return snapshot;
}

}  // namespace

std::optional<RepoSnapshot> load_snapshot(const std::string& path, const std::atomic<bool>* cancelled) {
    return load(path, cancelled, true);
}

std::optional<RepoSnapshot> load_snapshot_without_history(const std::string& path) { return load(path, nullptr, false); }

}  // namespace git_client
