#include "repository/cancellable_load.hpp"
#include "repository/commit_graph.hpp"
#include "repository/open_repository.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/utf8.hpp"

namespace git_client {

char status_letter(FileStatus status) { return "AMDR?!T"[static_cast<int>(status)]; }

std::optional<RepoSnapshot> load_snapshot(const std::string& path) { return load_snapshot(path, nullptr); }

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
    const bool listed = read_status_lists(repo, snapshot);
    if (stop()) return std::nullopt;
    if (listed) read_diffs(repo, snapshot);
    if (stop()) return std::nullopt;
    read_history(repo, snapshot);
    if (stop()) return std::nullopt;
    read_branches(repo, snapshot);
    read_tags(repo, snapshot);
    read_stashes(repo, snapshot);
    read_remotes(repo, snapshot);
    read_repo_state(repo, snapshot);
    snapshot.graph_width = layout_graph(snapshot.commits).width;
    return snapshot;
}

}  // namespace git_client
