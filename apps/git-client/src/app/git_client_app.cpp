// Construction and the state operations every request ends in.
#include "app/git_client_app.hpp"

#include <algorithm>

#include "app/start_environment.hpp"
#include "framework/wake.hpp"
#include "repository/cancellable_load.hpp"
#include "repository/open_repository.hpp"
#include "repository/utf8.hpp"

namespace git_client {

namespace text_input_kind = vesk_ui::widget::text_input::kind;

// Keeps the view state of the client in step with the repository snapshot it shows. Selections are
// positions in the snapshot's lists, not copies of entries, so replace_snapshot derives them again
// along with the commit graph and drops whatever was armed or scrolled for the old contents.
// Opening a repository runs in two halves: open_from_path_input starts a numbered background load,
// and install_opened accepts the result only if that number is still current, then starts the
// history read. By default the first staged file is selected, else the first unstaged, else the
// first untracked.
std::optional<FileSelection> first_selection(const RepoSnapshot& snapshot) {
    for (ChangeArea list : {ChangeArea::Staged, ChangeArea::Unstaged, ChangeArea::Untracked}) {
        if (!change_list(snapshot, list).empty()) return FileSelection{list, 0};
    }
    return std::nullopt;
}

// Untracked leaves the switch and is served by the last return, so every path yields a list. The
// result refers into the snapshot and must not be kept once that snapshot is replaced.
const std::vector<FileEntry>& change_list(const RepoSnapshot& snapshot, ChangeArea list) {
    switch (list) {
        case ChangeArea::Staged: return snapshot.staged;
        case ChangeArea::Unstaged: return snapshot.unstaged;
        case ChangeArea::Untracked: break;
    }
    return snapshot.untracked;
}

// The cast to const picks the other overload; without it this function would call itself forever.
// Removing const afterwards is sound because the caller passed a mutable snapshot.
std::vector<FileEntry>& change_list(RepoSnapshot& snapshot, ChangeArea list) {
    return const_cast<std::vector<FileEntry>&>(change_list(static_cast<const RepoSnapshot&>(snapshot), list));
}

GitClientApp::GitClientApp(RepoSnapshot initial)
    : commit_input(TextInput::local()
                       .with_id("git.commit-message")
                       .with_label("Commit message")
                       .with_placeholder("Summary of changes…")
                       .with_text_size(13.0f)),
      branch_input(TextInput::local()
                       .with_id("git.branch-name")
                       .with_label("New branch name")
                       .with_placeholder("new branch name…")
                       .with_text_size(12.5f)
                       .with_kind(text_input_kind::kSingleLine)),
      path_input(TextInput::local()
                     .with_id("git.repository-path")
                     .with_label("Repository path")
                     .with_placeholder("/path/to/repository")
                     .with_text_size(14.0f)
                     .with_kind(text_input_kind::kPath)),
      snapshot(std::move(initial)) {
    const StartEnvironment env = read_start_environment();
    screen = env.screen;
    settings.split = env.split;
    layout_forced = env.split;
    // Stored as an explicit choice, which the first update_pane_mode leaves in place, so the pane
    // also starts open in a narrow window.
    if (env.flap_open) pane.override_choice = PaneState::Override::Open;
    recompute_graph();
    adopt_repository_state();
    selection = first_selection(snapshot);
    // Gives the first advance_frame a real starting point to measure from.
    last_frame = std::chrono::steady_clock::now();
    // The callback captures nothing and only asks for a frame, so it touches no app state from
    // whichever thread finishes the job.
    reload_job_.on_finished([] { vesk_ui::request_frame_from_any_thread(); });
    open_job_.on_finished([] { vesk_ui::request_frame_from_any_thread(); });
}

// Runs the normal constructor on an empty snapshot and then marks the state. install_opened clears
// the mark once a repository has loaded.
std::unique_ptr<GitClientApp> GitClientApp::no_repository_state() {
    auto app = std::make_unique<GitClientApp>(RepoSnapshot{});
    app->no_repository = true;
    return app;
}

// ---- Screen, focus, pane ----

void GitClientApp::set_screen(Screen next) {
    screen = next;
    set_focus(FocusedInput::None);
    pending_discard = PendingDiscard::none();
    // Must follow the assignment of screen. Content 700 wide is narrow on Changes but never on
    // Branches, so a change of screen alone can switch the pane mode.
    update_pane_mode();
}

// Gives null for None, so callers have to check before using the result.
TextInput* GitClientApp::input_for(FocusedInput input) {
    switch (input) {
        case FocusedInput::Commit: return &commit_input;
        case FocusedInput::Branch: return &branch_input;
        case FocusedInput::Path: return &path_input;
        case FocusedInput::None: break;
    }
    return nullptr;
}

// Sets all three flags on each call, which keeps at most one input focused.
void GitClientApp::set_focus(FocusedInput input) {
    focused_input = input;
    commit_input.set_focused(input == FocusedInput::Commit);
    branch_input.set_focused(input == FocusedInput::Branch);
    path_input.set_focused(input == FocusedInput::Path);
}

bool GitClientApp::is_narrow() const { return content.width() < 760.0; }

bool GitClientApp::pane_mode_narrow() const { return screen != Screen::Branches && is_narrow(); }

// An explicit choice wins over everything else. Without one, a narrow layout keeps the pane closed
// and a wide one follows wide_open.
bool GitClientApp::pane_target_open() const {
    switch (pane.override_choice) {
        case PaneState::Override::Open: return true;
        case PaneState::Override::Closed: return false;
        case PaneState::Override::Automatic: break;
    }
    return pane_mode_narrow() ? false : pane.wide_open;
}

void GitClientApp::update_pane_mode() {
    // Before the first layout there is no width to judge by.
    if (!content.is_present()) return;
    const PaneState::Mode next = pane_mode_narrow() ? PaneState::Mode::Narrow : PaneState::Mode::Wide;
    // Resizing within one mode stops here, so an explicit choice survives it.
    if (next == pane.mode) return;
    const bool first = pane.mode == PaneState::Mode::Unset;
    // The explicit choice belongs to one mode; the start-up choice survives the first evaluation.
    if (!first) pane.override_choice = PaneState::Override::Automatic;
    pane.mode = next;
    // The first evaluation puts the flap straight at its target, so start-up shows no sliding.
    // Later mode changes leave the movement to advance_frame.
    if (first) pane.flap.progress = pane_target_open() ? 1.0 : 0.0;
}

// Reverses what the pane is heading for, not the stored choice: Automatic in a narrow layout
// counts as closed, so the first toggle opens it. The choice then stays explicit until the mode
// changes.
void GitClientApp::toggle_pane() {
    pane.override_choice = pane_target_open() ? PaneState::Override::Closed : PaneState::Override::Open;
}

void GitClientApp::close_pane() { pane.override_choice = PaneState::Override::Closed; }

void GitClientApp::advance_frame(std::chrono::steady_clock::time_point now) {
    // The upper bound keeps the animation visible after a pause: five idle seconds count as 0.1 s
    // instead of finishing the slide in one step. The lower bound rules out a negative step.
    const double dt = std::clamp(std::chrono::duration<double>(now - last_frame).count(), 0.0, 0.1);
    last_frame = now;
    pane.flap.advance(pane_target_open() ? 1.0 : 0.0, dt);
}

// ---- Snapshot ----

void GitClientApp::recompute_graph() {
    // Has to run again whenever snapshot.commits changes. The width is copied into the snapshot so
    // that both agree.
    graph = layout_graph(snapshot.commits);
    snapshot.graph_width = graph.width;
}

void GitClientApp::reset_selection() {
    const auto next = first_selection(snapshot);
    // Whatever was armed was armed for another file.
    if (next != selection) pending_discard = PendingDiscard::none();
    selection = next;
}

// Call this after the snapshot is in place, since it reads from it. The prepared merge message
// goes only into an empty commit box, so text the user has typed is kept.
void GitClientApp::adopt_repository_state() {
    // A merge in progress offers its prepared message, as `git commit` does.
    if (snapshot.state.message && commit_input.text().empty()) commit_input.set_text(*snapshot.state.message);
    // A confirmation armed against the previous repository state must not carry over to the new
    // one.
    armed_resolve.reset();
    abort_merge_armed = false;
    // Empty lists of an unreadable index must not pass for a clean working tree.
    if (!snapshot.lists_unreadable.empty()) status_message = snapshot.lists_unreadable;
}

void GitClientApp::replace_snapshot(RepoSnapshot next) {
    // The history still being read belongs to the snapshot replaced.
    history_read_.reset();
    reload_deferred_ = false;
    line_choice.clear();
    snapshot = std::move(next);
    adopt_repository_state();
    recompute_graph();
    // The old selection indexed lists that are now gone, so it starts again from the first file.
    selection = first_selection(snapshot);
    pending_discard = PendingDiscard::none();
    armed_branch_action.reset();
    // The commit selection is kept by position: 120 stays with 400 commits and becomes 0 with 50.
    // It is also 0 when there are no commits, so 0 does not prove that a commit exists.
    if (selected_commit >= snapshot.commits.size()) selected_commit = 0;
    diff_scroll = 0.0;
    diff_hscroll = 0.0;
}

// Other code replaces status_message without touching status_cause. Comparing the stored message
// with the one on show keeps an old cause from appearing under an unrelated status.
std::optional<std::string> GitClientApp::shown_status_cause() const {
    if (!status_message || !status_cause || status_cause->message != *status_message) return std::nullopt;
    return status_cause->cause;
}

void GitClientApp::dismiss_status() {
    status_message.reset();
    status_cause.reset();
    status_cause_open = false;
}

void GitClientApp::finish_local_operation(const Expected<void, OperationError>& result) {
    if (!result) {
        const OperationError& error = result.error();
        status_message = error.message;
        status_cause_open = false;
        status_cause.reset();
        // A cause is kept only if it adds something, so an empty one or a repeat of the message is
        // left out.
        if (error.cause && !error.cause->message.empty() && error.cause->message != error.message)
            status_cause = StatusCause{error.message, error.cause->message};
        return;
    }
    // Cleared before refresh(), so that a status set during the refresh is not wiped. A failed
    // operation returns earlier and does not refresh.
    status_message.reset();
    refresh();
}

// Joins the notes with line breaks and overwrites the status; an empty list leaves it alone. Call
// it after finish_local_operation, whose success path would otherwise clear the notes.
void GitClientApp::show_after_notes(const AfterNotes& notes) {
    if (notes.empty()) return;
    std::string text;
    for (const auto& note : notes) text += (text.empty() ? "" : "\n") + note;
    status_message = text;
}

void GitClientApp::open_from_path_input() {
    if (remote_busy_guard()) return;
    const std::string path(trim_ws(path_input.text()));
    if (path.empty()) return;
    // Each request takes a new number. If request 4 is still loading when 5 is made, the result of
    // 4 no longer matches open_request_ and install_opened drops it.
    const std::uint64_t request = ++open_request_;
    status_message = "Opening " + path + "\u2026";
    // The job captures copies of the number and the path, not the app, so later edits to the input
    // cannot affect a load under way.
    open_job_.request([request, path](const std::atomic<bool>&) {
        OpenedRepository opened;
        opened.request = request;
        opened.path = resolve_working_directory(path);
        opened.snapshot = load_snapshot_without_history(path);
        if (opened.snapshot) return opened;
        // Reached only when loading failed; the general text stands in when open_refusal has no
        // reason to give.
        opened.refusal = open_refusal(path).value_or("No git repository at " + path);
        return opened;
    });
}

void GitClientApp::install_opened(OpenedRepository opened) {
    // Given up (Escape) or asked for again meanwhile.
    if (opened.request != open_request_) return;
    // A refused open changes only the status, and the repository shown before stays as it was.
    if (!opened.snapshot) {
        status_message = opened.refusal;
        return;
    }
    // Comes before the history read is started, because replace_snapshot drops the read in
    // progress and would discard the new one as well.
    replace_snapshot(std::move(*opened.snapshot));
    // The working tree shows now; the history joins it when read. Started
    // here, so that a read superseded or given up owns no thread to wait for.
    adopt_history_read(
        std::make_unique<HistoryRead>(opened.path, [] { vesk_ui::request_frame_from_any_thread(); }));
    repository_path = opened.path;
    no_repository = false;
    choosing_repository = false;
    status_message.reset();
    set_focus(FocusedInput::None);
    // Set before update_pane_mode, which depends on the screen.
    screen = Screen::Changes;
    update_pane_mode();
}

// ---- Selection ----

const FileEntry* GitClientApp::selected_entry() const {
    // Null without a selection or when the index is past the end of its list. Otherwise the
    // pointer leads into the snapshot and is valid only while that list is unchanged.
    if (!selection) return nullptr;
    const auto& list = change_list(snapshot, selection->list);
    return selection->index < list.size() ? &list[selection->index] : nullptr;
}

// The key holds the path and whether the change is staged, so a file changed in both places has
// two separate diffs. Untracked files share the "not staged" value. Null means that the index is
// out of range or that no diff is stored for the file.
const FileDiff* selected_diff_in(const RepoSnapshot& snapshot, const FileSelection& selection) {
    const auto& list = change_list(snapshot, selection.list);
    if (selection.index >= list.size()) return nullptr;
    auto it = snapshot.diffs.find(DiffKey{list[selection.index].path, selection.list == ChangeArea::Staged});
    return it == snapshot.diffs.end() ? nullptr : &it->second;
}

const FileDiff* GitClientApp::selected_diff() const {
    return selection ? selected_diff_in(snapshot, *selection) : nullptr;
}

// Choosing the same file again keeps an armed discard, while a different one disarms it. Both
// scroll offsets return to the start either way.
void GitClientApp::select_file(ChangeArea list, std::size_t index) {
    const FileSelection next{list, index};
    if (selection != next) pending_discard = PendingDiscard::none();
    selection = next;
    diff_scroll = 0.0;
    diff_hscroll = 0.0;
}

// Treats the three lists as one run: staged, unstaged, untracked. With 2, 3 and 1 files, unstaged
// index 2 is position 4; one step down gives 5, which is 2 + 3, so the selection lands on
// untracked index 0. The ends clamp and do not wrap.
void GitClientApp::move_file_selection(long step) {
    const std::size_t staged = snapshot.staged.size();
    const std::size_t unstaged = snapshot.unstaged.size();
    const long total = static_cast<long>(staged + unstaged + snapshot.untracked.size());
    if (total == 0) return;
    long current = 0;
    if (selection) {
        current = static_cast<long>(selection->index);
        // An untracked selection passes both tests, so it gets the staged and the unstaged count
        // added.
        if (selection->list != ChangeArea::Staged) current += static_cast<long>(staged);
        if (selection->list == ChangeArea::Untracked) current += static_cast<long>(unstaged);
    }
    const auto position = static_cast<std::size_t>(std::clamp(current + step, 0L, total - 1));
    FileSelection next{ChangeArea::Staged, position};
    if (position >= staged + unstaged) {
        next = {ChangeArea::Untracked, position - staged - unstaged};
    } else if (position >= staged) {
        next = {ChangeArea::Unstaged, position - staged};
    }
    select_file(next.list, next.index);
}

// The early return matters: with no commits the upper bound would be -1, below the lower one,
// which std::clamp does not allow.
void GitClientApp::move_commit_selection(long step) {
    if (snapshot.commits.empty()) return;
    const long last = static_cast<long>(snapshot.commits.size()) - 1;
    select_commit(static_cast<std::size_t>(std::clamp(static_cast<long>(selected_commit) + step, 0L, last)));
}

// Stores the index as given. move_commit_selection clamps its value before calling, and other
// callers must also pass a valid one.
void GitClientApp::select_commit(std::size_t index) {
    selected_commit = index;
    commit_detail_scroll = 0.0;
}

}  // namespace git_client
