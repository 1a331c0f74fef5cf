// Re-reading the repository in the background: the window keeps painting the
// snapshot it has until the new one is ready, then swaps it in whole.
#include <utility>

#include "app/git_client_app.hpp"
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

std::optional<std::size_t> find_commit(const std::vector<CommitRow>& rows, const std::string& id) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == id) return i;
    }
    return std::nullopt;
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
        watched_path_ = *repository_path;
        watch_fallback_reported_ = false;
        outside_change_->store(false);
        auto started = RepoWatcher::start(watched_path_, [flag = outside_change_] {
            flag->store(true);
            vesk_ui::request_frame_from_any_thread();
        });
        // Without a watcher the window still re-reads when it regains focus and on F5.
        if (started) watcher_ = std::move(*started);
    }
    if (watcher_ && !watch_fallback_reported_ && watcher_->coverage() == RepoWatcher::Coverage::RepositoryFiles) {
        watch_fallback_reported_ = true;
        status_message =
            "Too many folders to watch: edits to files show when the window is focused again or on F5.";
    }
    if (outside_change_->exchange(false)) reread();
}

void GitClientApp::reread() { request_reload(false); }

void GitClientApp::request_reload(bool reset_place) {
    if (!repository_path) return;
    // A reset asked for by an operation survives any re-read merged into the same load.
    reload_resets_place_ = reload_resets_place_ || reset_place;
    reload_job_.request([path = *repository_path](const std::atomic<bool>& cancelled) {
        LoadedSnapshot loaded;
        loaded.path = path;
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
    if (auto loaded = reload_job_.poll()) install_loaded(std::move(*loaded));
}

void GitClientApp::settle_reload() {
    // A change still running re-reads the repository when it concludes.
    settle_local_work();
    if (auto loaded = reload_job_.wait()) install_loaded(std::move(*loaded));
}

void GitClientApp::install_loaded(LoadedSnapshot loaded) {
    const bool reset_place = reload_resets_place_;
    reload_resets_place_ = false;
    // Another repository was opened while this one was being read.
    if (!repository_path || loaded.path != *repository_path) return;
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

    Place before;
    if (const FileEntry* entry = selected_entry()) {
        before.selection = selection;
        before.file_path = entry->path;
        before.diff = selected_diff();
    }
    if (selected_commit < snapshot.commits.size()) before.commit_id = snapshot.commits[selected_commit].id;
    // The old snapshot lives until the end, so that its diff can be compared.
    const RepoSnapshot old = std::exchange(snapshot, std::move(*loaded.snapshot));
    graph = std::move(loaded.graph);
    adopt_repository_state();

    std::optional<FileSelection> kept;
    if (before.selection) {
        if (auto index = find_file(change_list(snapshot, before.selection->list), before.file_path)) {
            kept = FileSelection{before.selection->list, *index};
        }
    }
    if (kept) {
        selection = kept;
        // An armed discard was armed for the text on screen; a changed diff disarms it.
        const FileDiff* now = selected_diff();
        const bool same_diff =
            (now == nullptr && before.diff == nullptr) || (now != nullptr && before.diff != nullptr && *now == *before.diff);
        if (!same_diff) pending_discard = PendingDiscard::none();
        // Chosen lines stay chosen while the diff they were chosen in reads the same.
        if (same_diff && now != nullptr && line_choice.diff == before.diff) {
            line_choice.diff = now;
        } else {
            line_choice.clear();
        }
    } else {
        line_choice.clear();
        selection = first_selection(snapshot);
        pending_discard = PendingDiscard::none();
        diff_scroll = 0.0;
        diff_hscroll = 0.0;
    }
    if (auto index = find_commit(snapshot.commits, before.commit_id)) {
        selected_commit = *index;
    } else if (selected_commit >= snapshot.commits.size()) {
        selected_commit = 0;
        commit_detail_scroll = 0.0;
    }
}

}  // namespace git_client
