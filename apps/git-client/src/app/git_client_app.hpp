#pragma once
// The one application object: the open repository, what the user looks at,
// the inputs, the view settings, the remote operation in flight and the last
// status text. Everything runs on the user-interface thread.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/local_work.hpp"
#include "app/palette_state.hpp"
#include "app/pane_state.hpp"
#include "app/root_view_hooks.hpp"
#include "actions/git_client_action.hpp"
#include "framework/actions/dispatch.hpp"
#include "framework/application.hpp"
#include "framework/persist/document.hpp"
#include "framework/widget/text_input.hpp"
#include "remote/remote_slot.hpp"
#include "repository/commit_graph.hpp"
#include "repository/history_read.hpp"
#include "repository/latest_job.hpp"
#include "repository/repo_watcher.hpp"
#include "repository/watched_changes.hpp"
#include "repository/worktree_patch.hpp"
#include "repository/operations.hpp"
#include "repository/snapshot.hpp"
#include "settings/view_settings.hpp"
#include "app/line_choice.hpp"
#include "views/view_caches.hpp"

namespace git_client {

enum class Screen : std::uint8_t { Changes = 0, History = 1, Branches = 2 };

// A destructive action waiting for its second press.
struct PendingDiscard {
    enum class Kind : std::uint8_t { File = 0, Hunk = 1, None = 2, Lines = 3 };
    Kind kind = Kind::None;
    std::size_t hunk = 0;  // Hunk and Lines

    static PendingDiscard none() { return {}; }
    static PendingDiscard file() { return {Kind::File, 0}; }
    static PendingDiscard hunk_at(std::size_t index) { return {Kind::Hunk, index}; }
    bool is_none() const { return kind == Kind::None; }
    bool is_file() const { return kind == Kind::File; }
    static PendingDiscard lines_in(std::size_t index) { return {Kind::Lines, index}; }
    bool is_hunk(std::size_t index) const { return kind == Kind::Hunk && hunk == index; }
    bool is_lines(std::size_t index) const { return kind == Kind::Lines && hunk == index; }
    bool operator==(const PendingDiscard&) const = default;
};

enum class FocusedInput : std::uint8_t { None, Commit, Branch, Path };

// Where Tab has put the keyboard on Changes; the commit box is FocusedInput::Commit.
enum class FocusZone : std::uint8_t { None, Files, Diff, Commit, Amend, CommitButton };

// The selected changed file: a status list and an index into it.
struct FileSelection {
    ChangeArea list = ChangeArea::Staged;
    std::size_t index = 0;
    bool operator==(const FileSelection&) const = default;
};

// A press on a branch or stash control of the Branches & Remotes screen.
struct BranchAction {
    enum class Kind : std::uint8_t { Checkout, Delete, ApplyStash, PopStash, DropStash };
    Kind kind = Kind::Checkout;
    std::string name;             // Checkout, Delete
    std::size_t stash_index = 0;  // the stash kinds

    static BranchAction checkout(std::string name) { return {Kind::Checkout, std::move(name), 0}; }
    static BranchAction remove(std::string name) { return {Kind::Delete, std::move(name), 0}; }
    static BranchAction apply_stash(std::size_t index) { return {Kind::ApplyStash, {}, index}; }
    static BranchAction pop_stash(std::size_t index) { return {Kind::PopStash, {}, index}; }
    static BranchAction drop_stash(std::size_t index) { return {Kind::DropStash, {}, index}; }
    bool operator==(const BranchAction&) const = default;
};

using TextInput = vesk_ui::widget::text_input::TextInput;

// History's background reads and the commit filter (app/history_work.hpp).
struct HistoryWork;

// The first entry of staged, unstaged, untracked (in that order); none when all are empty.
std::optional<FileSelection> first_selection(const RepoSnapshot& snapshot);
// The list of `snapshot` that a selection names.
const std::vector<FileEntry>& change_list(const RepoSnapshot& snapshot, ChangeArea list);
std::vector<FileEntry>& change_list(RepoSnapshot& snapshot, ChangeArea list);
// The diff of the file a selection names; none when it names none or has no diff read.
const FileDiff* selected_diff_in(const RepoSnapshot& snapshot, const FileSelection& selection);

class GitClientApp final : public vesk_ui::Application {
public:
    // Builds the state around `snapshot`: the three inputs, the start screen,
    // layout and pane choice from GIT_CLIENT_SCREEN, GIT_CLIENT_SPLIT and
    // GIT_CLIENT_FLAP_OPEN, the commit graph and the first selection.
    explicit GitClientApp(RepoSnapshot snapshot);
    // The "No repository open" state: empty snapshot, no path.
    static std::unique_ptr<GitClientApp> no_repository_state();

    // ---- Inputs ----
    TextInput commit_input;  // "git.commit-message"
    TextInput branch_input;  // "git.branch-name"
    TextInput path_input;    // "git.repository-path"
    FocusedInput focused_input = FocusedInput::None;

    // ---- Repository ----
    std::optional<std::string> repository_path;  // absent: sample or no repository
    RepoSnapshot snapshot;
    GraphLayout graph;
    bool no_repository = false;

    // ---- What the user looks at ----
    Screen screen = Screen::Changes;
    std::optional<FileSelection> selection;
    std::size_t selected_commit = 0;
    double diff_scroll = 0.0;
    double diff_hscroll = 0.0;  // how far long lines are scrolled sideways
    double pane_scroll = 0.0;  // the Changes pane's file list
    double commit_list_scroll = 0.0;
    double commit_detail_scroll = 0.0;
    // Branches & Remotes: how far each card's rows are scrolled (branches, tags, stashes, remotes).
    std::array<double, 4> card_scroll{};
    PendingDiscard pending_discard;
    LineChoice line_choice;
    // A branch deletion or stash drop waiting for its second press.
    std::optional<BranchAction> armed_branch_action;
    // A conflicted file whose working copy still holds markers: the next
    // stage press on it records them.
    std::optional<std::string> armed_resolve;
    // The first press on "Abort merge" arms it; the second aborts.
    bool abort_merge_armed = false;
    PaneState pane;
    // The commit box amends the last commit instead of making a new one.
    bool amend = false;
    // A first press on Amend for a commit already on the upstream warned; the next press amends.
    bool amend_published_armed = false;
    std::string message_before_amend;  // given back when amend is switched off
    bool shortcuts_shown = false;      // the "?" overlay listing every shortcut
    FocusZone focus_zone = FocusZone::None;  // shown with a focus ring once Tab was pressed
    // Ctrl+O shows the open card over a repository that stays loaded; Escape goes back to it.
    bool choosing_repository = false;
    std::vector<std::string> recent_repositories;  // newest first, read from the document each frame
    std::string remembered_repository;             // the path last written to the recent list
    PaletteState palette;                          // Ctrl+Shift+P or Ctrl+K

    // ---- Settings ----
    ViewSettings settings;
    bool settings_synced = false;
    bool layout_forced = false;

    // ---- History's background reads: the selected commit's files, the filter ----
    // Made on first use (history_work_of); shared only so that this header
    // need not see its definition.
    std::shared_ptr<HistoryWork> history_work;

    // ---- Remote work and notices ----
    RemoteSlot remote;
    std::optional<std::string> status_message;
    // The cause behind a failure in status_message, shown on demand; it
    // belongs to the message it was recorded with and to no later one.
    struct StatusCause {
        std::string message;
        std::string cause;
    };
    std::optional<StatusCause> status_cause;
    bool status_cause_open = false;  // opened by a press on the status line
    app_state::DispatchOutbox outbox;

    // ---- View caches (written while painting, read by presses and the semantic tree) ----
    ViewCaches views;
    vesk_ui::Rect content;  // the box the layout pass gave us
    std::chrono::steady_clock::time_point last_frame;

    // ---- State operations ----
    void set_screen(Screen next);
    // The cause of the failure shown in the header, if it has one.
    std::optional<std::string> shown_status_cause() const;
    // The header's dismiss control: the failure leaves the header.
    void dismiss_status();
    void set_focus(FocusedInput input);
    // Re-reads a real repository after a change, in the background; the new
    // snapshot replaces the old one whole (selection reset as after any
    // operation) when it arrives. The sample and the empty state stay as they are.
    void refresh();
    // Re-reads a real repository changed from outside (files saved, a commit in
    // a terminal, focus regained, F5): like refresh(), but the selected file,
    // the selected commit and the scroll offsets stay where they are while they exist.
    void reread();
    // The window gained focus. Before the watch has started (the window's
    // first focus comes with its first frame) the re-read waits for it, so
    // that it does not compete with the first frame.
    void reread_on_focus();
    // Re-reads after outside changes the watcher reported: only the working-tree
    // paths they name, laid over the snapshot on screen, when nothing else changed.
    void reread(const WatchedChanges& changes);
    // Whether the last re-read installed read only the paths of outside changes.
    bool last_read_limited() const { return last_read_limited_; }
    // Per frame: installs a finished background read.
    void poll_reload();
    // Waits for the background read in flight and installs it (tests, headless modes).
    void settle_reload();
    // What a newly read snapshot brings along: the merge message on offer,
    // and no confirmation left armed for the state it replaced.
    void adopt_repository_state();
    // A background read runs or waits.
    bool reloading() const { return reload_job_.busy(); }
    // The window opened on the working tree while its history, branches and
    // tags are still being read; they join the snapshot when read.
    bool history_pending() const { return history_read_ != nullptr; }
    void adopt_history_read(std::unique_ptr<HistoryRead> read) { history_read_ = std::move(read); }
    // Per frame: keeps a watcher on the open repository and re-reads after outside changes.
    void watch_repository();
    const RepoWatcher* watcher() const { return watcher_.get(); }
    // Failure: the error's own message goes to status_message. Success: clears it and refreshes.
    void finish_local_operation(const Expected<void, OperationError>& result);
    // A hook that failed after the change was made: the change stands, the user is told.
    void show_after_notes(const AfterNotes& notes);
    // Reads the repository named in the path input in the background; it
    // replaces the one on screen when read (see opening()).
    void open_from_path_input();
    // A repository named in the path input is being read.
    bool opening() const { return open_job_.busy(); }
    // Ctrl+O: the open card, with the current path in its input.
    void choose_another_repository();
    void cancel_choosing_repository();
    void open_recent_repository(const std::string& path);

    // Selection helpers.
    const FileEntry* selected_entry() const;
    const FileDiff* selected_diff() const;
    // Selects a file (a press on its row); resets the diff scroll and disarms a pending discard.
    void select_file(ChangeArea list, std::size_t index);
    // Walks staged, unstaged, untracked as one list, clamped to its ends.
    void move_file_selection(long step);
    // Moves the History selection, clamped; resets the detail scroll.
    void move_commit_selection(long step);
    void select_commit(std::size_t index);

    // Pane (navigation flap).
    bool is_narrow() const;          // content narrower than 760
    bool pane_mode_narrow() const;   // narrow window and not the Branches screen
    bool pane_target_open() const;   // the state the flap moves towards
    void update_pane_mode();         // after a layout or screen change
    void toggle_pane();              // the navigation toggle
    void close_pane();
    // Advances the flap animation to `now`; the root view calls it once per frame.
    void advance_frame(std::chrono::steady_clock::time_point now);

    // Header controls: flip in memory at once, then send the setting through typed dispatch.
    void flip_diff_layout();
    void flip_syntax_highlight();
    void flip_show_whitespace();
    // Wraps long diff lines at the text's width, or stops; no sideways scroll while wrapped.
    void flip_wrap_lines();
    void dispatch_setting_action(const GitClientAction& action);

    // ---- Operation handlers ----
    void stage_all_changes();
    void unstage_all_changes();
    void toggle_file_stage(ChangeArea list, std::size_t index);
    void discard_file_changes(ChangeArea list, std::size_t index);
    void mark_resolved(const std::string& path);
    void press_abort_merge();
    void toggle_hunk_stage(std::size_t hunk);
    // Line staging: a press on a changed line's gutter chooses it (or, with
    // `extend`, every change from the last chosen line to it); the hunk's
    // buttons then act on the chosen lines only.
    void press_line(std::size_t line, bool extend);
    // The keyboard's way of choosing lines: moves to the next (step > 0) or
    // previous changed line, from the choice's cursor or, with nothing chosen,
    // from the row `start`. Extending chooses every change of the hunk between
    // the anchor and the new line; otherwise that line alone is chosen.
    // Answers the line moved to.
    std::optional<std::size_t> step_line_choice(int step, bool extend, std::size_t start);
    void stage_chosen_lines(std::size_t hunk);
    void press_discard_lines(std::size_t hunk);
    // The chosen lines of the shown diff; empty when the diff changed since.
    const LineChoice* chosen_lines() const;
    void discard_hunk_changes(std::size_t hunk);
    void commit_from_input();
    // The "Amend last commit" toggle: on, it puts the last message in the box.
    void toggle_amend();
    void amend_from_input();
    // After an amend (or the sample's): the box leaves amend mode and History shows the result.
    void leave_amend_after(const std::string& message);
    void create_branch_from_input();
    void run_branch_action(const BranchAction& action);
    // A press on a branch or stash control: deleting an unmerged branch and
    // dropping a stash arm on the first press and run on the second.
    void press_branch_control(const BranchAction& action);
    // Two-press discard controls: the first press arms, a second on the same control discards.
    void press_discard_file();
    void press_discard_hunk(std::size_t hunk);

    // ---- Remote operations ----
    // Starts a worker; a refusal comes back as text and changes nothing.
    Expected<void, std::string> start_remote(RemoteKind kind, std::optional<std::string> remote_name,
                                             std::optional<LifecycleTokenBytes> lifecycle);
    // The Fetch, Pull and Push buttons: start the default remote, or adjust the sample in memory.
    void press_remote(RemoteKind kind);
    // True (with the busy text in status_message) while a remote operation
    // or a local change (local_work_busy) is in flight.
    bool remote_busy_guard();
    void poll_remote();
    std::optional<RemoteOperationStatus> remote_operation_status(const LifecycleTokenBytes& token);
    RemoteTexts remote_texts() const;

    // ---- Changes that run hooks or signing, off the interface thread (app/local_work.hpp) ----
    bool local_work_busy() const;
    const std::string& local_work_text() const;
    // Starts `change` on the worker; refused (the busy text in status_message) while one runs.
    bool start_local_work(LocalWorkTexts texts, LocalChange change);
    // Per frame: applies a finished change.
    void poll_local_work();
    // Waits for the change in flight and applies it (tests, scripted steps, plain dispatch).
    void settle_local_work();

    // ---- vesk_ui::Application ----
    std::string app_name() const override;
    std::vector<std::string> operation_kinds() const override;
    void sync_with_document(durable_store::Document& document) override;
    app_state::DispatchOutbox* dispatch_outbox() override { return &outbox; }
    void layout(const vesk_ui::Rect& box) override;
    vesk_ui::Rect content_rect() const override { return content; }
    bool needs_more_frames() const override;
    bool handle_event(const vesk_ui::event::Event& event, double scale) override;
    void paint(vesk_ui::PaintContext& context) override;
    bool prepare_ahead(vesk_ui::PaintContext& context) override;
    vesk_ui::a11y::AccessNode semantic_tree() override;
    bool perform_semantic_action(const std::string& target_id, const vesk_ui::SemanticAction& action) override;
    // The remote buttons and the commit button stand for their operations, so
    // that scripted and assistive activations follow them to their end.
    std::optional<vesk_ui::BoundOperation> activation_operation(const std::string& target_id) override;
    std::optional<vesk_actions::Resource> resource_tree() override;
    vesk_ui::OperationOutcome execute_operation(const std::string& kind,
                                                std::optional<vesk_actions::OperationClass> op_class,
                                                const std::string& encoded) override;
    vesk_ui::LifecycleOutcome execute_operation_with_lifecycle(
        const std::string& kind, std::optional<vesk_actions::OperationClass> op_class, const std::string& encoded,
        const app_state::LifecycleToken& token) override;
    std::optional<app_state::LifecycleStatus> lifecycle_status(const app_state::LifecycleToken& token) override;

private:
    // What a background read hands back: the snapshot (absent when no
    // repository is found any more) with its graph laid out, or only the
    // working-tree paths that changed, to lay over the snapshot on screen.
    struct LoadedSnapshot {
        std::string path;
        std::optional<RepoSnapshot> snapshot;
        GraphLayout graph;
        bool gone = false;  // without a snapshot: no repository is found there any more
        std::optional<WorktreePatch> patch;
    };
    // `only`: the outside changes to re-read, when they allow a limited re-read.
    void request_reload(bool reset_place, const WatchedChanges* only = nullptr);
    // Starts the read that `reload_scope_` asks for.
    void start_reload();
    void install_loaded(LoadedSnapshot loaded);
    void install_history();
    void install_patch(WorktreePatch patch);
    // Replaces the snapshot and everything derived from it.
    void replace_snapshot(RepoSnapshot next);
    void recompute_graph();
    void reset_selection();
    TextInput* input_for(FocusedInput input);
    // The sample repository's in-memory edits.
    void sample_move_entry(ChangeArea from, std::size_t index);
    void sample_commit(const std::string& message);
    void conclude_local_work(std::optional<LocalConclusion> conclusion);
    std::optional<app_state::LifecycleStatus> local_work_status(const LifecycleTokenBytes& token);

    // The document seen by the last synchronisation, for the resource tree's
    // setting labels. The framework keeps it alive for as long as it drives us.
    durable_store::Document* document_ = nullptr;

    // Outside changes: the watcher leaves them on its thread, the frame loop takes them.
    std::shared_ptr<ChangeInbox> outside_changes_ = std::make_shared<ChangeInbox>();
    std::string watched_path_;
    bool watch_fallback_reported_ = false;
    bool watch_deferred_ = false;
    // The window was focused before the watch started: re-read once it has.
    bool reread_when_watching_ = false;
    std::unique_ptr<RepoWatcher> watcher_;
    // The token of the lifecycle-aware dispatch being run, for a change it starts.
    std::optional<LifecycleTokenBytes> lifecycle_request_;
    LocalWork local_work_;
    // The background read; declared last so that it stops before the rest goes.
    bool reload_resets_place_ = false;
    // What the newest requested read covers: all the requests since the last one installed.
    WatchedChanges reload_scope_;
    bool last_read_limited_ = false;
    // The history read started with the window; re-reads wait until it has joined the snapshot.
    std::unique_ptr<HistoryRead> history_read_;
    bool reload_deferred_ = false;
    // Opening a repository from the path input: its working tree, or why it cannot be opened.
    struct OpenedRepository {
        std::uint64_t request = 0;
        std::string path;  // as resolved
        std::optional<RepoSnapshot> snapshot;
        std::string refusal;  // without a snapshot: what to tell the user
    };
    void install_opened(OpenedRepository opened);
    // Counts open requests and their cancellations: only the newest request's read is shown.
    std::uint64_t open_request_ = 0;
    LatestJob<OpenedRepository> open_job_{"git-open"};
    LatestJob<LoadedSnapshot> reload_job_{"git-load"};
};

}  // namespace git_client
