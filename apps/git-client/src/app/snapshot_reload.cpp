// Re-reading the repository in the background: the window keeps painting the
// snapshot it has until the new one is ready, then swaps it in whole.
#include <map>
#include <utility>

#include "app/git_client_app.hpp"
#include "app/history_work.hpp"
#include "repository/cancellable_load.hpp"
#include "repository/open_repository.hpp"
#include "framework/wake.hpp"

namespace git_client {
namespace {

// Where the user is looking, remembered across a re-read by what the items
// are rather than by their positions.
struct Place {
    std::optional<FileSelection> selection;
    std::string file_path;
    std::string commit_id;
    const FileDiff* diff = nullptr;
};

std::optional<std::size_t> find_file(const std::vector<FileEntry>& list, const std::string& path) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].path == path) return i;
    }
    return std::nullopt;
}

// The commit a local branch points at; empty when there is no such branch.
std::string local_branch_target(const std::vector<BranchRow>& branches, const std::string& name) {
    for (const BranchRow& row : branches) {
        if (!row.is_remote && row.name == name) return row.target;
    }
    return {};
}

std::optional<std::size_t> find_commit(const std::vector<CommitRow>& rows, const std::string& id) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == id) return i;
    }
    return std::nullopt;
}

// Runs `change` (which swaps in or patches the snapshot) and puts the
// selection, the chosen lines and the selected commit back on what they
// showed, whenever that still exists. What `change` replaces must outlive the call.
template <typename Change>
void keep_place(GitClientApp& app, Change&& change) {
    Place before;
    if (const FileEntry* entry = app.selected_entry()) {
        before.selection = app.selection;
        before.file_path = entry->path;
        before.diff = app.selected_diff();
    }
    // The selected commit indexes the list History shows: the filter's matches while they show.
    if (const auto& listed = listed_commits(app); app.selected_commit < listed.size()) {
        before.commit_id = listed[app.selected_commit].id;
    }
    change();

    std::optional<FileSelection> kept;
    if (before.selection) {
        if (auto index = find_file(change_list(app.snapshot, before.selection->list), before.file_path)) {
            kept = FileSelection{before.selection->list, *index};
        }
    }
    if (kept) {
        app.selection = kept;
        // An armed discard was armed for the text on screen; a changed diff disarms it.
        const FileDiff* now = app.selected_diff();
        const bool same_diff =
            (now == nullptr && before.diff == nullptr) || (now != nullptr && before.diff != nullptr && *now == *before.diff);
        if (!same_diff) app.pending_discard = PendingDiscard::none();
        // Chosen lines stay chosen while the diff they were chosen in reads the same.
        if (same_diff && now != nullptr && app.line_choice.diff == before.diff) {
            app.line_choice.diff = now;
        } else {
            app.line_choice.clear();
        }
    } else {
        app.line_choice.clear();
        app.selection = first_selection(app.snapshot);
        app.pending_discard = PendingDiscard::none();
        app.diff_scroll = 0.0;
        app.diff_hscroll = 0.0;
    }
    if (auto index = find_commit(listed_commits(app), before.commit_id)) {
        app.selected_commit = *index;
    } else if (app.selected_commit >= listed_commits(app).size()) {
        app.selected_commit = 0;
        app.commit_detail_scroll = 0.0;
    }
}

}  // namespace

void GitClientApp::refresh() { request_reload(true); }

void GitClientApp::watch_repository() {
    if (!repository_path) {
        watcher_.reset();
        watched_path_.clear();
        return;
    }
    if (watched_path_ != *repository_path) {
        watcher_.reset();
        // The repository's first frame paints before the watcher walks its tree:
        // the watch starts on the frame after.
        if (!watch_deferred_) {
            watch_deferred_ = true;
            vesk_ui::request_frame_from_any_thread();
            return;
        }
        watch_deferred_ = false;
        watched_path_ = *repository_path;
        watch_fallback_reported_ = false;
        (void)outside_changes_->take();
        auto started = RepoWatcher::start(watched_path_, [inbox = outside_changes_](const WatchedChanges& changes) {
            inbox->put(changes);
            vesk_ui::request_frame_from_any_thread();
        });
        // Without a watcher the window still re-reads when it regains focus and on F5.
        if (started) watcher_ = std::move(*started);
        // What changed between the read on screen and the watch's start.
        if (std::exchange(reread_when_watching_, false)) reread();
    }
    if (watcher_ && !watch_fallback_reported_ && watcher_->coverage() == RepoWatcher::Coverage::RepositoryFiles) {
        watch_fallback_reported_ = true;
        status_message =
            "Too many folders to watch: edits to files show when the window is focused again or on F5.";
    }
    if (auto changes = outside_changes_->take()) reread(*changes);
}

void GitClientApp::reread() { request_reload(false); }

void GitClientApp::reread_on_focus() {
    if (repository_path && watched_path_ != *repository_path) {
        reread_when_watching_ = true;
        return;
    }
    reread();
}

void GitClientApp::reread(const WatchedChanges& changes) {
    if (!changes.empty()) request_reload(false, &changes);
}

void GitClientApp::request_reload(bool reset_place, const WatchedChanges* only) {
    if (!repository_path) return;
    // A reset asked for by an operation survives any re-read merged into the same load.
    reload_resets_place_ = reload_resets_place_ || reset_place;
    // The new request supersedes the one in flight, so it covers that one's paths too.
    if (only != nullptr) {
        reload_scope_.add(*only);
    } else {
        reload_scope_.add_everything();
    }
    // The history read started with the window comes first: a read meanwhile
    // would either repeat it or be laid over a snapshot still without it.
    if (history_read_) {
        reload_deferred_ = true;
        return;
    }
    start_reload();
}

void GitClientApp::start_reload() {
    std::vector<std::string> paths;
    if (!reload_scope_.everything) paths.assign(reload_scope_.paths.begin(), reload_scope_.paths.end());
    reload_job_.request([path = *repository_path, paths = std::move(paths)](const std::atomic<bool>& cancelled) {
        LoadedSnapshot loaded;
        loaded.path = path;
        if (!paths.empty()) {
            loaded.patch = read_worktree_patch(path, paths, &cancelled);
            if (loaded.patch || cancelled.load()) return loaded;
        }
        loaded.snapshot = load_snapshot(path, &cancelled);
        if (loaded.snapshot) {
            loaded.graph = layout_graph(loaded.snapshot->commits);
            loaded.snapshot->graph_width = loaded.graph.width;
        } else if (!cancelled.load()) {
            loaded.gone = !repository_found(path);
        }
        return loaded;
    });
}

void GitClientApp::poll_reload() {
    if (auto opened = open_job_.poll()) install_opened(std::move(*opened));
    if (history_read_ && history_read_->done()) install_history();
    if (auto loaded = reload_job_.poll()) install_loaded(std::move(*loaded));
}

void GitClientApp::settle_reload() {
    // A change still running re-reads the repository when it concludes.
    settle_local_work();
    if (auto opened = open_job_.wait()) install_opened(std::move(*opened));
    if (history_read_) {
        history_read_->wait();
        install_history();
    }
    if (auto loaded = reload_job_.wait()) install_loaded(std::move(*loaded));
}

void GitClientApp::install_loaded(LoadedSnapshot loaded) {
    const bool reset_place = reload_resets_place_;
    reload_resets_place_ = false;
    reload_scope_ = WatchedChanges{};
    // Another repository was opened while this one was being read.
    if (!repository_path || loaded.path != *repository_path) return;
    last_read_limited_ = false;
    if (loaded.patch) {
        install_patch(std::move(*loaded.patch));
        return;
    }
    // A read that failed while the repository is still there keeps what is on screen.
    if (!loaded.snapshot && !loaded.gone) return;
    if (!loaded.snapshot) {
        // The repository is gone (moved or deleted): nothing it showed can be acted on any more.
        status_message = "No git repository at " + loaded.path;
        snapshot = RepoSnapshot{};
        recompute_graph();
        selection.reset();
        selected_commit = 0;
        pending_discard = PendingDiscard::none();
        repository_path.reset();
        no_repository = true;
        set_focus(FocusedInput::None);
        return;
    }
    // A drop armed on a stash row must not fall on another stash moved to its index.
    if (armed_branch_action && armed_branch_action->kind == BranchAction::Kind::DropStash &&
        loaded.snapshot->stashes != snapshot.stashes) {
        armed_branch_action.reset();
    }
    // A delete was confirmed for the commits the branch held: moved elsewhere, it asks again.
    if (armed_branch_action && armed_branch_action->kind == BranchAction::Kind::Delete &&
        local_branch_target(loaded.snapshot->branches, armed_branch_action->name) !=
            local_branch_target(snapshot.branches, armed_branch_action->name)) {
        armed_branch_action.reset();
    }
    if (reset_place) {
        line_choice.clear();
        snapshot = std::move(*loaded.snapshot);
        graph = std::move(loaded.graph);
        adopt_repository_state();
        selection = first_selection(snapshot);
        pending_discard = PendingDiscard::none();
        if (selected_commit >= snapshot.commits.size()) selected_commit = 0;
        diff_scroll = 0.0;
        diff_hscroll = 0.0;
        return;
    }

    // The old snapshot lives until the end, so that its diff can be compared.
    RepoSnapshot old;
    keep_place(*this, [&] {
        old = std::exchange(snapshot, std::move(*loaded.snapshot));
        graph = std::move(loaded.graph);
        adopt_repository_state();
    });
}

void GitClientApp::install_patch(WorktreePatch patch) {
    // The diffs the patch replaces live until the end, so that they can be compared.
    std::map<DiffKey, FileDiff> replaced;
    bool applied = false;
    keep_place(*this, [&] { applied = apply_worktree_patch(snapshot, std::move(patch), replaced); });
    last_read_limited_ = applied;
    // Only a whole re-read can tell this state exactly.
    if (!applied) reread();
}

void GitClientApp::install_history() {
    const std::unique_ptr<HistoryRead> read = std::move(history_read_);
    const bool deferred = std::exchange(reload_deferred_, false);
    // Another repository was opened meanwhile.
    if (!repository_path || read->path() != *repository_path) return;
    if (auto part = read->take()) {
        join_history(snapshot, std::move(*part));
        recompute_graph();
        if (selected_commit >= snapshot.commits.size()) selected_commit = 0;
        if (deferred) start_reload();
        return;
    }
    // It could not be read: a whole re-read tells what is there now.
    reload_scope_.add_everything();
    start_reload();
}

}  // namespace git_client
