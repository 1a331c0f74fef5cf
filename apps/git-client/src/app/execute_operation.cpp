// Operations the framework sends from the resource tree: decoded, checked
// against their declared class, refused with a fixed text or run through the
// same handlers a press uses.
#include <algorithm>
#include <type_traits>

#include "app/git_client_app.hpp"
#include "app/root_view_hooks.hpp"
#include "actions/git_client_operation.hpp"
#include "remote/remote_slot.hpp"
#include "repository/operations.hpp"
#include "repository/url_secrets.hpp"
#include "repository/utf8.hpp"

namespace git_client {

namespace {

using vesk_actions::OperationClass;
using vesk_ui::LifecycleOutcome;
using vesk_ui::OperationOutcome;
using Op = GitClientOperation;

// Also the answer when no class was declared at all.
constexpr const char* kClassMismatch = "operation kind does not match Git operation";

// Compares the path exactly and gives its index, which holds only until the list changes.
std::optional<std::size_t> find_path(const std::vector<FileEntry>& list, const std::string& path) {
    auto it = std::find_if(list.begin(), list.end(), [&](const FileEntry& e) { return e.path == path; });
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

// Matches the exact lower-case names; another spelling gives nothing, which the caller answers
// with a refusal.
std::optional<ChangeArea> parse_area(const std::string& name) {
    if (name == "staged") return ChangeArea::Staged;
    if (name == "unstaged") return ChangeArea::Unstaged;
    if (name == "untracked") return ChangeArea::Untracked;
    return std::nullopt;
}

// Serves both as the test for a remote operation and as the source of its remote name. The name
// may be empty, which stands for the default remote.
std::optional<std::pair<RemoteKind, std::string>> remote_request(const GitClientOperation& op) {
    if (auto* f = op.get_if<Op::Fetch>()) return std::pair{RemoteKind::Fetch, f->remote};
    if (auto* p = op.get_if<Op::Pull>()) return std::pair{RemoteKind::Pull, p->remote};
    if (auto* p = op.get_if<Op::Push>()) return std::pair{RemoteKind::Push, p->remote};
    return std::nullopt;
}

// An unstaged entry first, else an untracked one.
std::optional<FileSelection> find_worktree_change(const RepoSnapshot& snapshot, const std::string& path) {
    if (auto i = find_path(snapshot.unstaged, path)) return FileSelection{ChangeArea::Unstaged, *i};
    if (auto i = find_path(snapshot.untracked, path)) return FileSelection{ChangeArea::Untracked, *i};
    return std::nullopt;
}

// A conflicted entry, listed among the staged ones.
std::optional<FileSelection> find_conflicted(const RepoSnapshot& snapshot, const std::string& path) {
    for (std::size_t i = 0; i < snapshot.staged.size(); ++i) {
        // Ordinary staged files share this list, so the path alone is not enough and the status
        // has to match too.
        if (snapshot.staged[i].path == path && snapshot.staged[i].status == FileStatus::Conflicted) {
            return FileSelection{ChangeArea::Staged, i};
        }
    }
    return std::nullopt;
}

}  // namespace

// Runs in a fixed order: kind, busy guard, decoding, class check. Navigation is then finished on
// its own. A change first passes the refusals that can be told from the snapshot, then runs
// through the handlers, and its result is read back from status_message, because the handlers
// report there instead of returning a value.
OperationOutcome GitClientApp::execute_operation(const std::string& kind, std::optional<OperationClass> op_class,
                                                 const std::string& encoded) {
    if (kind != kGitClientOperationKind) return OperationOutcome::not_handled();
    // Only operations declared as changes are held back, so navigation keeps working while a
    // remote operation runs. The answer is the status line if one is set, else the fixed text.
    if (op_class == OperationClass::Change && remote_busy_guard()) {
        return OperationOutcome::failed(status_message.value_or(kRemoteBusyEnglish));
    }
    auto decoded = decode_operation(encoded);
    if (!decoded) return OperationOutcome::failed(decoded.error());
    const GitClientOperation& op = *decoded;
    // Compares two yes or no answers. A stage operation declared as Navigation gives true against
    // false and is refused; one declared as Change gives false against false and passes. A missing
    // class is refused before the comparison.
    if (!op_class || (*op_class == OperationClass::Navigation) != op.is_navigation()) {
        return OperationOutcome::failed(kClassMismatch);
    }

    // Navigation: refusals change nothing.
    if (op.is_navigation()) {
        // The operation holds a single record, so at most one of the tests in this block matches.
        if (op.get_if<Op::ShowChanges>()) set_screen(Screen::Changes);
        if (op.get_if<Op::ShowHistory>()) set_screen(Screen::History);
        if (op.get_if<Op::ShowBranches>()) set_screen(Screen::Branches);
        if (auto* open = op.get_if<Op::OpenChange>()) {
            const auto area = parse_area(open->area);
            if (!area) return OperationOutcome::failed("unknown change area");
            const auto index = find_path(change_list(snapshot, *area), open->path);
            // Both refusals come before set_screen, so a stale path does not switch the screen.
            if (!index) return OperationOutcome::failed("changed file no longer exists");
            set_screen(Screen::Changes);
            select_file(*area, *index);
        }
        // The commit is looked up by its id among the loaded rows, since the row it once had may
        // now hold another commit.
        if (auto* open = op.get_if<Op::OpenCommit>()) {
            auto it = std::find_if(snapshot.commits.begin(), snapshot.commits.end(),
                                   [&](const CommitRow& row) { return row.id == open->id; });
            if (it == snapshot.commits.end()) {
                return OperationOutcome::failed("commit is outside the current history window");
            }
            set_screen(Screen::History);
            select_commit(static_cast<std::size_t>(it - snapshot.commits.begin()));
        }
        return OperationOutcome::handled();
    }

    // Change operations: first every refusal, which leaves the state as it was.
    std::optional<FileSelection> target;
    // This chain fills target for staging, unstaging and discarding, and returns whenever it stays
    // empty. The visit below relies on that and dereferences target without a test.
    if (auto* stage = op.get_if<Op::StageFile>()) {
        target = find_worktree_change(snapshot, stage->path);
        // A conflicted file is listed as staged, so the worktree search does not find it. It is
        // tried last, and a worktree entry with the same path wins.
        if (!target) target = find_conflicted(snapshot, stage->path);
        if (!target) return OperationOutcome::failed("file is no longer unstaged");
    } else if (auto* unstage = op.get_if<Op::UnstageFile>()) {
        // Has to come before the search of the staged list, which would find the conflicted entry
        // as well and take it for an ordinary staged file.
        if (find_conflicted(snapshot, unstage->path)) {
            return OperationOutcome::failed("a conflicted file has nothing to unstage; stage it to mark it resolved");
        }
        if (auto i = find_path(snapshot.staged, unstage->path)) target = FileSelection{ChangeArea::Staged, *i};
        if (!target) return OperationOutcome::failed("file is no longer staged");
    } else if (auto* discard = op.get_if<Op::DiscardFile>()) {
        // Tested first so that a conflicted file gets this explanation even if it also has a
        // worktree entry.
        if (find_conflicted(snapshot, discard->path)) {
            return OperationOutcome::failed("cannot discard a conflicted file; stage its resolution or abort the merge");
        }
        target = find_worktree_change(snapshot, discard->path);
        if (!target) return OperationOutcome::failed("file has no worktree changes");
        if (!repository_path) return OperationOutcome::failed("discard is unavailable in the demonstration repository");
    } else if (auto* commit = op.get_if<Op::Commit>()) {
        // A merge may be concluded with nothing staged, so an empty list is refused only outside a
        // merge.
        if (snapshot.staged.empty() && snapshot.state.kind != InProgress::Merging) {
            return OperationOutcome::failed("there are no staged changes to commit");
        }
        if (trim_ws(commit->message).empty()) return OperationOutcome::failed("commit message cannot be empty");
    } else if (auto* branch = op.get_if<Op::CreateBranch>()) {
        if (trim_ws(branch->name).empty()) return OperationOutcome::failed("branch name cannot be empty");
        if (!repository_path) return OperationOutcome::failed("branch creation requires a real repository");
    } else if (op.get_if<Op::SaveStash>()) {
        if (!repository_path) return OperationOutcome::failed("stashing requires a real repository");
    } else if (remote_request(op)) {
        // A fetch, pull or push is followed by its token. execute_operation_with_lifecycle starts
        // it before it would get here, so a call without a token ends in this refusal.
        return OperationOutcome::failed(kRemoteNeedsLifecycleText);
    }

    // The answer is this operation's own outcome: a message left over from an
    // earlier failure must not turn a success into a failure.
    status_message.reset();
    // Navigation and remote records match no branch here, and both have already returned above.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Op::StageAll>) {
                stage_all_changes();
            } else if constexpr (std::is_same_v<T, Op::UnstageAll>) {
                unstage_all_changes();
            } else if constexpr (std::is_same_v<T, Op::StageFile> || std::is_same_v<T, Op::UnstageFile>) {
                // The list and index come from the snapshot searched above, so nothing may change
                // the snapshot between that search and this call.
                toggle_file_stage(target->list, target->index);
            } else if constexpr (std::is_same_v<T, Op::DiscardFile>) {
                discard_file_changes(target->list, target->index);
            } else if constexpr (std::is_same_v<T, Op::Commit>) {
                // commit_from_input takes no argument, so the message goes into the box first and
                // replaces the text that was there.
                commit_input.set_text(v.message);
                commit_from_input();
            } else if constexpr (std::is_same_v<T, Op::CreateBranch>) {
                // The name goes through the input for the same reason as the commit message.
                branch_input.set_text(v.name);
                create_branch_from_input();
            } else if constexpr (std::is_same_v<T, Op::CheckoutBranch>) {
                run_branch_action(BranchAction::checkout(v.name));
            } else if constexpr (std::is_same_v<T, Op::DeleteBranch>) {
                run_branch_action(BranchAction::remove(v.name));
            } else if constexpr (std::is_same_v<T, Op::ApplyStash>) {
                run_branch_action(BranchAction::apply_stash(static_cast<std::size_t>(v.index)));
            } else if constexpr (std::is_same_v<T, Op::PopStash>) {
                run_branch_action(BranchAction::pop_stash(static_cast<std::size_t>(v.index)));
            } else if constexpr (std::is_same_v<T, Op::DropStash>) {
                run_branch_action(BranchAction::drop_stash(static_cast<std::size_t>(v.index)));
            } else if constexpr (std::is_same_v<T, Op::SaveStash>) {
                // The stash is saved by a direct call and not by a handler, so this branch copies
                // the error and refreshes the snapshot itself.
                const ShortIdResult saved = save_stash(*repository_path, v.message);
                if (!saved) {
                    status_message = saved.error().message;
                } else {
                    refresh();
                }
            }
        },
        op.value);
    // Work still running has no outcome yet. If it belongs to the current token, the answer is
    // handled and the calling method reports it as started.
    if (local_work_busy()) {
        // Followed through lifecycle_status when dispatched with a token; otherwise its outcome is the answer.
        if (lifecycle_request_ && local_work_.token == lifecycle_request_) return OperationOutcome::handled();
        // Must come before status_message is read, or the answer would be given without the
        // outcome of the work.
        settle_local_work();
    }
    // The message was cleared before the run, so one found now came from this operation. Messages
    // about remotes can quote a URL with credentials in it, hence the masking before the text
    // leaves the app.
    if (status_message) return OperationOutcome::failed(hide_url_secrets(*status_message));
    return OperationOutcome::handled();
}

// Remote operations are started here directly under the token. The rest goes through
// execute_operation, and its outcome is translated into started, completed or failed.
LifecycleOutcome GitClientApp::execute_operation_with_lifecycle(const std::string& kind,
                                                                std::optional<OperationClass> op_class,
                                                                const std::string& encoded,
                                                                const app_state::LifecycleToken& token) {
    if (kind != kGitClientOperationKind) return LifecycleOutcome::not_handled();
    auto decoded = decode_operation(encoded);
    if (!decoded) return LifecycleOutcome::failed(decoded.error());
    if (op_class == OperationClass::Change) {
        // This decoding only tells remote operations apart; execute_operation decodes the text
        // again for the others.
        if (auto request = remote_request(*decoded)) {
            // No name: the default remote, as the buttons choose it.
            std::optional<std::string> name;
            if (!request->second.empty()) name = request->second;
            // The token goes along with the start, so that lifecycle_status can later ask for the
            // state of this very operation.
            auto started = start_remote(request->first, std::move(name), token.bytes);
            if (!started) return LifecycleOutcome::failed(started.error());
            return LifecycleOutcome::started();
        }
    }
    // Set only for the duration of the call. execute_operation compares it with the token of the
    // running work to choose between following the work and waiting for it.
    lifecycle_request_ = token.bytes;
    const OperationOutcome outcome = execute_operation(kind, op_class, encoded);
    // Cleared at once, so an operation executed later without a token is not taken for this one.
    lifecycle_request_.reset();
    // A commit or checkout goes on running hooks or signing on the worker.
    const bool started = local_work_busy() && local_work_.token == token.bytes;
    switch (outcome.kind) {
        // Handled covers two cases: the operation is finished, or its work still runs under this
        // token.
        case OperationOutcome::Kind::Handled: return started ? LifecycleOutcome::started() : LifecycleOutcome::completed();
        case OperationOutcome::Kind::Failed: return LifecycleOutcome::failed(outcome.message);
        case OperationOutcome::Kind::NotHandled: break;
    }
    return LifecycleOutcome::not_handled();
}

// Turns the activation of a control into an operation that the framework can dispatch. An empty
// result means that the activation is to be treated as a plain press.
std::optional<vesk_ui::BoundOperation> GitClientApp::activation_operation(const std::string& target_id) {
    // The sample and the empty state have no such operations: their presses stay presses.
    if (!repository_path || no_repository) return std::nullopt;
    std::optional<GitClientOperation> op;
    // The record is left at its defaults, and the empty remote name selects the default remote.
    if (target_id == "git.remote.fetch") op = GitClientOperation{Op::Fetch{}};
    if (target_id == "git.remote.pull") op = GitClientOperation{Op::Pull{}};
    if (target_id == "git.remote.push") op = GitClientOperation{Op::Push{}};
    // An amend has no operation of its own (and may warn first): its press stays a press.
    if (target_id == "git.changes.commit" && !amend) op = GitClientOperation{Op::Commit{commit_input.text()}};
    // Only a control that is drawn can be activated.
    if (!op || !root_view::find_binding(*this, target_id)) return std::nullopt;
    // The activation is a press elsewhere for every waiting confirmation.
    pending_discard = PendingDiscard::none();
    // Together with the line above and the one below, this drops each waiting confirmation, so a
    // later press on one of those controls has to ask again.
    armed_branch_action.reset();
    abort_merge_armed = false;
    auto encoded = encode_operation(*op);
    // Encoding fails on text that is not valid UTF-8, such as a damaged commit message; the
    // activation then stays a press.
    if (!encoded) return std::nullopt;
    // The class must be Change: execute_operation refuses these operations if they are declared as
    // Navigation.
    return vesk_ui::BoundOperation{std::string(kGitClientOperationKind), OperationClass::Change, std::move(*encoded)};
}

// Local work is asked first, then the remote side. A token that neither knows gives no status,
// which differs from a failure.
std::optional<app_state::LifecycleStatus> GitClientApp::lifecycle_status(const app_state::LifecycleToken& token) {
    if (auto local = local_work_status(token.bytes)) return local;
    const auto status = remote_operation_status(token.bytes);
    if (!status) return std::nullopt;
    switch (status->kind) {
        case RemoteOperationStatus::Kind::Running: return app_state::Running{status->code, status->message};
        case RemoteOperationStatus::Kind::Failed: return app_state::Failed{status->code, status->message};
        // Success carries no code or message, so it leaves the switch for the plain return below.
        case RemoteOperationStatus::Kind::Succeeded: break;
    }
    return app_state::Succeeded{};
}

}  // namespace git_client
