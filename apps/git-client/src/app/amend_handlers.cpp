// The commit box's amend mode: the toggle, the published-commit warning and the amend.
#include "app/git_client_app.hpp"
#include "repository/operations_amend.hpp"
#include "repository/utf8.hpp"

namespace git_client {

namespace {

constexpr const char* kPublishedWarning =
    "The last commit is already on its upstream; amending rewrites published history. Press Amend again to amend.";

}  // namespace

// Leaving the mode puts back the draft that entering it set aside. When entering, each refusal
// returns before amend is set, so a failed read leaves the mode and the text in the box unchanged.
void GitClientApp::toggle_amend() {
    // Disarmed in both directions: a warning already shown does not count as consent after the
    // mode was left and entered again.
    amend_published_armed = false;
    if (amend) {
        amend = false;
        commit_input.set_text(message_before_amend);
        message_before_amend.clear();
        return;
    }
    std::string last;
    if (repository_path) {
        auto message = last_commit_message(*repository_path);
        if (!message) {
            status_message = message.error().message;
            return;
        }
        last = std::move(*message);
    } else if (!snapshot.commits.empty()) {
        const CommitRow& top = snapshot.commits.front();
        // A summary "Fix" with the body "Why" becomes "Fix", a blank line and "Why", the usual
        // shape of a commit message.
        last = top.body.empty() ? top.summary : top.summary + "\n\n" + top.body;
    } else {
        status_message = "nothing to amend: the branch has no commit yet";
        return;
    }
    // git ends messages with a newline; the box shows the text without it.
    while (!last.empty() && last.back() == '\n') last.pop_back();
    amend = true;
    // The draft has to be saved before set_text overwrites it.
    message_before_amend = commit_input.text();
    commit_input.set_text(last);
}

void GitClientApp::amend_from_input() {
    if (remote_busy_guard()) return;
    const std::string message = commit_input.text();
    if (trim_ws(message).empty()) return;
    if (!repository_path) {
        if (snapshot.commits.empty()) return;
        CommitRow& top = snapshot.commits.front();
        const auto line_break = message.find('\n');
        // Without a line break the position is npos and substr takes the whole text. "Fix\n\nWhy"
        // gives the summary "Fix", and trimming removes the blank line in front of the body "Why".
        top.summary = message.substr(0, line_break);
        top.body = line_break == std::string::npos ? std::string() : std::string(trim_ws(message.substr(line_break + 1)));
        snapshot.staged.clear();
    } else {
        // The first press on a published commit arms and returns; the second finds the flag set
        // and goes straight to the amend.
        if (!amend_published_armed) {
            auto published = head_is_published(*repository_path);
            if (!published) {
                status_message = published.error().message;
                return;
            }
            if (*published) {
                amend_published_armed = true;
                status_message = kPublishedWarning;
                return;
            }
        }
        // Hooks and signing may take long: the amend runs on the worker, as a commit does.
        start_local_work(commit_work_texts(), [path = *repository_path, message]() -> LocalConclusion {
            // The work uses its own copies of the path and message. Whatever touches the app waits
            // in the returned closure, which is handed the app as an argument.
            AfterNotes notes;
            ShortIdResult result = amend_head(path, message, &notes);
            return [message, result = std::move(result), notes = std::move(notes)](GitClientApp& app) {
                // A success clears the status line, so the notes have to be shown after this call
                // or they would be wiped.
                app.finish_local_operation(without_id(result));
                app.show_after_notes(notes);
                if (!result) return false;
                app.leave_amend_after(message);
                return true;
            };
        });
        return;
    }
    leave_amend_after(message);
}

// Common ending of the amend in memory and the one done by the worker.
void GitClientApp::leave_amend_after(const std::string& message) {
    amend = false;
    amend_published_armed = false;
    message_before_amend.clear();
    // A message edited while the hooks ran is the user's next one.
    if (commit_input.text() == message) commit_input.set_text("");
    if (focused_input == FocusedInput::Commit) set_focus(FocusedInput::None);
    if (repository_path) {
        set_screen(Screen::History);
        // The amended commit is the tip of the branch, so the selection and the list go back to
        // the top row.
        selected_commit = 0;
        commit_list_scroll = 0.0;
    }
}

}  // namespace git_client
