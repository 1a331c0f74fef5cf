// The application's side of the remote worker: the slot, the status text and
// the localised messages live here; the work itself in remote/.
#include "app/git_client_app.hpp"
#include "framework/i18n/i18n_manager.hpp"
#include "remote/remote_worker.hpp"

namespace git_client {

// The three strings are looked up again on every call, in the order RemoteTexts is initialised
// with here: running, busy, worker stopped.
RemoteTexts GitClientApp::remote_texts() const {
    using vesk_ui::I18nManager;
    return RemoteTexts{I18nManager::lookup("git-remote-running"), I18nManager::lookup("git-remote-busy"),
                       I18nManager::lookup("git-remote-worker-stopped")};
}

Expected<void, std::string> GitClientApp::start_remote(RemoteKind kind, std::optional<std::string> remote_name,
                                                       std::optional<LifecycleTokenBytes> lifecycle) {
    // While a local change runs, its busy text comes back as the error and the remote slot is left
    // untouched.
    if (local_work_busy()) return unexpected(local_work_.texts.busy);
    return git_client::start_remote(remote, repository_path, kind, std::move(remote_name), lifecycle,
                                    remote_texts(), status_message);
}

void GitClientApp::press_remote(RemoteKind kind) {
    if (!repository_path && !no_repository) {
        // The sample has no network: pull and push only settle the HEAD branch's counts.
        for (BranchRow& branch : snapshot.branches) {
            if (!branch.is_head) continue;
            // With ahead 2 and behind 3, Pull leaves 2 and 0, Push leaves 0 and 3; another kind
            // changes neither count.
            if (kind == RemoteKind::Pull) branch.behind = 0;
            if (kind == RemoteKind::Push) branch.ahead = 0;
        }
        return;
    }
    if (auto started = start_remote(kind, std::nullopt, std::nullopt); !started) {
        status_message = started.error();
    }
}

// True tells the caller to hold back. Local work is checked first, so its text is the one shown
// when both kinds are running.
bool GitClientApp::remote_busy_guard() {
    if (local_work_busy()) {
        status_message = local_work_.texts.busy;
        return true;
    }
    return git_client::remote_busy_guard(remote, remote_texts(), status_message);
}

void GitClientApp::poll_remote() {
    // The callback is refresh(), which asks for a whole re-read that resets the selection, unlike
    // reread(), which keeps the user's place.
    git_client::poll_remote(remote, remote_texts(), status_message, [this] { refresh(); });
}

std::optional<RemoteOperationStatus> GitClientApp::remote_operation_status(const LifecycleTokenBytes& token) {
    // The query is handed the status text and the refresh callback just as poll_remote is, so do
    // not treat it as read-only.
    return git_client::remote_operation_status(remote, token, remote_texts(), status_message,
                                               [this] { refresh(); });
}

}  // namespace git_client
