// The operation handlers: every repository change ends in one of these. A real
// repository is changed on disk and re-read; the sample is changed in memory.
#include "app/git_client_app.hpp"
#include "repository/operations.hpp"
#include "repository/stash_and_branch_checks.hpp"
#include "repository/utf8.hpp"
#include "repository/worktree_patch.hpp"

namespace git_client {

namespace {

// Whether the working-tree diff of `entry` still reads as `snapshot` shows it,
// read the way a re-read after a change on disk reads it. When that cannot be
// told, or the snapshot showed none of its content, the answer is yes.
bool shown_diff_is_current(const std::string& repository, const RepoSnapshot& snapshot, const FileEntry& entry) {
    const auto shown = snapshot.diffs.find(DiffKey{entry.path, false});
    // Untracked files past the snapshot's budget are listed without lines.
    if (entry.area == ChangeArea::Untracked && (shown == snapshot.diffs.end() || shown->second.lines.empty())) {
        return true;
    }
    auto patch = read_worktree_patch(repository, {entry.path});
    if (!patch) return true;
    const auto now = patch->diffs.find(DiffKey{entry.path, false});
    if (shown == snapshot.diffs.end() || now == patch->diffs.end()) {
        return shown == snapshot.diffs.end() && now == patch->diffs.end();
    }
    return shown->second == now->second;
}

}  // namespace

// On the sample, index 0 is taken each time because moving an entry shortens the list and brings
// the next one to the front.
void GitClientApp::stage_all_changes() {
    if (remote_busy_guard()) return;
    if (repository_path) {
        finish_local_operation(stage_all(*repository_path));
        return;
    }
    // One entry at a time, so every diff moves along with its file.
    while (!snapshot.unstaged.empty()) sample_move_entry(ChangeArea::Unstaged, 0);
    while (!snapshot.untracked.empty()) sample_move_entry(ChangeArea::Untracked, 0);
    reset_selection();
}

void GitClientApp::unstage_all_changes() {
    if (remote_busy_guard()) return;
    if (repository_path) {
        finish_local_operation(unstage_all(*repository_path));
        return;
    }
    while (!snapshot.staged.empty()) sample_move_entry(ChangeArea::Staged, 0);
    reset_selection();
}

// The list decides the direction: an entry in the staged list is unstaged, one in another list is
// staged. An index past the end, as after a list has shrunk, does nothing.
void GitClientApp::toggle_file_stage(ChangeArea list, std::size_t index) {
    if (remote_busy_guard()) return;
    const auto& entries = change_list(snapshot, list);
    if (index >= entries.size()) return;
    if (repository_path) {
        // A copy, because `entries` refers into the snapshot and the handlers called below can
        // replace what it holds.
        const std::string path = entries[index].path;
        if (entries[index].status == FileStatus::Conflicted) {
            mark_resolved(path);
            return;
        }
        finish_local_operation(list == ChangeArea::Staged ? unstage_file(*repository_path, path)
                                                          : stage_file(*repository_path, path));
        return;
    }
    sample_move_entry(list, index);
}

// Needs an open repository, which toggle_file_stage has checked. The confirmation is tied to the
// path: with a.txt armed, pressing b.txt runs the marker check for b.txt and, if it finds any,
// moves the arming there.
void GitClientApp::mark_resolved(const std::string& path) {
    // Staging a conflicted file records its working copy as the resolution,
    // as `git add` does; markers still in it need a second press.
    if (armed_resolve != path) {
        const auto markers = holds_conflict_markers(*repository_path, path);
        // When the file cannot be checked, it is not staged; the error is shown instead.
        if (!markers) {
            status_message = markers.error().message;
            return;
        }
        if (*markers) {
            armed_resolve = path;
            status_message = "Stage with conflict markers? " + path + " still holds them; press stage again";
            return;
        }
    }
    armed_resolve.reset();
    finish_local_operation(stage_file(*repository_path, path));
}

void GitClientApp::press_abort_merge() {
    if (remote_busy_guard() || !repository_path) return;
    if (!abort_merge_armed) {
        abort_merge_armed = true;
        return;
    }
    abort_merge_armed = false;
    AfterNotes notes;
    const OpResult result = abort_merge(*repository_path, &notes);
    finish_local_operation(result);
    show_after_notes(notes);
    if (result) commit_input.set_text("");
}

void GitClientApp::discard_file_changes(ChangeArea list, std::size_t index) {
    if (remote_busy_guard()) return;
    pending_discard = PendingDiscard::none();
    const auto& entries = change_list(snapshot, list);
    if (index >= entries.size() || !repository_path) return;
    // The discard was asked for the changes on screen: content saved since
    // then has not been seen and is not lost unseen.
    if (!shown_diff_is_current(*repository_path, snapshot, entries[index])) {
        finish_local_operation(unexpected(OperationError{
            entries[index].path + " changed on disk; refresh and try again", std::nullopt}));
        return;
    }
    finish_local_operation(discard_file(*repository_path, entries[index].path));
}

// For a repository, the diff on show is passed along with the hunk number, since the number has
// meaning only within that diff. The sample has no hunk staging, so the whole file moves.
void GitClientApp::toggle_hunk_stage(std::size_t hunk) {
    if (remote_busy_guard()) return;
    const FileEntry* entry = selected_entry();
    if (!entry) return;
    if (!repository_path) {
        sample_move_entry(selection->list, selection->index);
        return;
    }
    const FileDiff* seen = selected_diff();
    finish_local_operation(apply_hunk(*repository_path, entry->path, hunk, selection->list == ChangeArea::Staged,
                                      seen ? *seen : FileDiff{}));
}

// Like discard_file_changes, this acts without asking; press_discard_hunk does the asking.
void GitClientApp::discard_hunk_changes(std::size_t hunk) {
    if (remote_busy_guard()) return;
    pending_discard = PendingDiscard::none();
    const FileEntry* entry = selected_entry();
    if (!entry || !repository_path) return;
    const FileDiff* seen = selected_diff();
    finish_local_operation(discard_hunk(*repository_path, entry->path, hunk, seen ? *seen : FileDiff{}));
}

void GitClientApp::press_discard_file() {
    if (!selection) return;
    if (pending_discard.is_file()) {
        discard_file_changes(selection->list, selection->index);
    } else {
        pending_discard = PendingDiscard::file();
    }
}

// The arming holds the hunk number. Pressing hunk 2 and then hunk 3 discards nothing: the second
// press arms hunk 3 in place of hunk 2.
void GitClientApp::press_discard_hunk(std::size_t hunk) {
    if (!selection) return;
    if (pending_discard.is_hunk(hunk)) {
        discard_hunk_changes(hunk);
    } else {
        pending_discard = PendingDiscard::hunk_at(hunk);
    }
}

// Commits what is staged with the typed message, in memory for the sample and on the worker for a
// repository. In the second case the method returns before the commit exists, so the input is
// cleared by the conclusion.
void GitClientApp::commit_from_input() {
    if (amend) return amend_from_input();
    if (remote_busy_guard()) return;
    const std::string message = commit_input.text();
    // A merge can conclude without changes of its own.
    const bool merging = snapshot.state.kind == InProgress::Merging;
    // An empty staged list stops an ordinary commit but not a merge; a blank message stops both.
    if ((snapshot.staged.empty() && !merging) || trim_ws(message).empty()) return;
    if (!repository_path) {
        sample_commit(message);
        commit_input.set_text("");
        set_focus(FocusedInput::None);
        reset_selection();
        return;
    }
    // Hooks and signing may take long: the commit runs on the worker.
    start_local_work(commit_work_texts(), [path = *repository_path, message]() -> LocalConclusion {
        // This part runs on the worker and uses only its own copies of the path and message.
        // Whatever touches the app belongs in the returned function, which the interface thread
        // calls.
        AfterNotes notes;
        ShortIdResult result = commit_staged(path, message, &notes);
        return [message, result = std::move(result), notes = std::move(notes)](GitClientApp& app) {
            // Called for a failure too, so the error reaches the user. The early return below then
            // leaves the message, focus and screen as they were.
            app.finish_local_operation(without_id(result));
            app.show_after_notes(notes);
            if (!result) return false;
            // A message edited while the hooks ran is the user's next one.
            if (app.commit_input.text() == message) app.commit_input.set_text("");
            if (app.focused_input == FocusedInput::Commit) app.set_focus(FocusedInput::None);
            app.set_screen(Screen::History);
            app.selected_commit = 0;
            app.commit_list_scroll = 0.0;
            return true;
        };
    });
}

// Creates the branch and checks it out in one worker job. The name is trimmed once here, and that
// copy serves the status text, the operation and the later comparison.
void GitClientApp::create_branch_from_input() {
    if (remote_busy_guard()) return;
    const std::string name(trim_ws(branch_input.text()));
    if (name.empty() || !repository_path) return;
    // The checkout that follows runs post-checkout: on the worker.
    start_local_work(checkout_work_texts(name), [path = *repository_path, name]() -> LocalConclusion {
        AfterNotes notes;
        OpResult result = create_branch(path, name, std::nullopt, true, &notes);
        return [name, result = std::move(result), notes = std::move(notes)](GitClientApp& app) {
            app.finish_local_operation(result);
            app.show_after_notes(notes);
            if (!result) return false;
            // Compared after trimming, as the name was: an input of " topic " still counts as
            // "topic" and is cleared, while a different name typed meanwhile is kept.
            if (trim_ws(app.branch_input.text()) == name) app.branch_input.set_text("");
            if (app.focused_input == FocusedInput::Branch) app.set_focus(FocusedInput::None);
            return true;
        };
    });
}

// Carries out the action without asking; press_branch_control decides whether a second press is
// needed. Checkout only starts here and concludes later, while the other kinds finish before this
// returns.
void GitClientApp::run_branch_action(const BranchAction& action) {
    if (remote_busy_guard()) return;
    if (!repository_path) return;
    switch (action.kind) {
        case BranchAction::Kind::Checkout:
            // post-checkout may take long: the checkout runs on the worker.
            start_local_work(checkout_work_texts(action.name),
                             [path = *repository_path, name = action.name]() -> LocalConclusion {
                                 AfterNotes notes;
                                 OpResult result = checkout_branch(path, name, &notes);
                                 return [result = std::move(result), notes = std::move(notes)](GitClientApp& app) {
                                     app.finish_local_operation(result);
                                     app.show_after_notes(notes);
                                     // Tells conclude_local_work whether the checkout was made,
                                     // which becomes the success or failure of a lifecycle
                                     // request.
                                     return bool(result);
                                 };
                             });
            break;
        case BranchAction::Kind::Delete:
            finish_local_operation(delete_branch(*repository_path, action.name));
            break;
        case BranchAction::Kind::ApplyStash:
            finish_local_operation(apply_stash(*repository_path, action.stash_index));
            break;
        case BranchAction::Kind::PopStash:
            finish_local_operation(pop_stash(*repository_path, action.stash_index));
            break;
        case BranchAction::Kind::DropStash:
            finish_local_operation(drop_stash(*repository_path, action.stash_index));
            break;
    }
}

// Runs a branch or stash action, asking for a second press where work could be lost: for dropping
// a stash, and for deleting a branch not known to be merged.
void GitClientApp::press_branch_control(const BranchAction& action) {
    // Read before the reset, because every press disarms. Pressing delete on one branch, then
    // another control, then the first again starts the confirmation over.
    const bool was_armed = armed_branch_action == action;
    armed_branch_action.reset();
    if (remote_busy_guard() || !repository_path) return;
    bool needs_second_press = action.kind == BranchAction::Kind::DropStash;
    if (action.kind == BranchAction::Kind::Delete) {
        // Without a clear answer the branch counts as unmerged: asking once more is the safe side.
        const auto merged = branch_is_merged(*repository_path, action.name);
        // `merged` holds an answer or an error. An error or an answer of false asks for the second
        // press; only a clear true deletes at once. The check is repeated on the second press, but
        // by then was_armed lets it through.
        needs_second_press = !merged || !*merged;
    }
    if (needs_second_press && !was_armed) {
        armed_branch_action = action;
        return;
    }
    run_branch_action(action);
}

}  // namespace git_client
