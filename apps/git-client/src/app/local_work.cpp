/*
 * Runs one slow repository change at a time on a worker and applies its outcome on the interface
 * thread. start_local_work hands the change to the job; poll_local_work, or settle_local_work when
 * the caller must wait, then collects the conclusion, and both end in conclude_local_work. A
 * change started with a lifecycle token also leaves its outcome in `finished`, which
 * local_work_status hands out once before it forgets the token.
 */
#include "app/local_work.hpp"

#include <chrono>

#include "app/git_client_app.hpp"
#include "framework/wake.hpp"
#include "repository/hooks.hpp"

namespace git_client {

namespace {

// "5 min", "90 s": the limit as a person reads it.
std::string limit_text() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(hook_time_limit()).count();
    // Only whole minutes are shown as minutes: 300 seconds give "5 min", while 90 give "90 s".
    if (seconds >= 60 && seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds) + " s";
}

}  // namespace

LocalWorkTexts commit_work_texts() {
    return {"Committing\u2026 (hooks and signing are stopped after " + limit_text() + ")",
            "Wait for the commit to finish."};
}

LocalWorkTexts checkout_work_texts(const std::string& name) {
    return {"Checking out " + name + "\u2026 (hooks are stopped after " + limit_text() + ")",
            "Wait for the checkout to finish."};
}

LocalWork::LocalWork() {
    // The finished change shows without waiting for input.
    job.on_finished([] { vesk_ui::request_frame_from_any_thread(); });
}

bool GitClientApp::local_work_busy() const { return local_work_.job.busy(); }

const std::string& GitClientApp::local_work_text() const { return local_work_.texts.running; }

bool GitClientApp::start_local_work(LocalWorkTexts texts, LocalChange change) {
    if (local_work_busy()) {
        status_message = local_work_.texts.busy;
        return false;
    }
    local_work_.texts = std::move(texts);
    local_work_.token = lifecycle_request_;
    local_work_.running_reported = false;
    // Drops an outcome that was never collected, so it cannot be reported for the new change.
    local_work_.finished.reset();
    status_message.reset();
    status_cause.reset();
    local_work_.job.request([change = std::move(change)](const std::atomic<bool>&) { return change(); });
    return true;
}

void GitClientApp::conclude_local_work(std::optional<LocalConclusion> conclusion) {
    bool made = false;
    // Both levels are checked: the job may have ended without a value, or the value may be an
    // empty function, which would throw if called.
    if (conclusion && *conclusion) {
        made = (*conclusion)(*this);
    } else {
        status_message = kLocalWorkStoppedText;
        refresh();
    }
    if (local_work_.token) {
        // The outer optional says that the change has concluded, the inner one holds the failure
        // text. Success is therefore a set `finished` with nothing inside, which differs from an
        // unset one.
        local_work_.finished.emplace(made ? std::nullopt
                                          : std::optional<std::string>(status_message.value_or(kLocalWorkStoppedText)));
    }
}

void GitClientApp::poll_local_work() {
    if (!local_work_busy()) return;
    auto conclusion = local_work_.job.poll();
    // An empty poll alone is ambiguous. If the job is still busy, the change goes on; if not, it
    // ended without an answer and must be concluded as stopped.
    if (local_work_busy()) return;
    conclude_local_work(std::move(conclusion));
}

// Blocks the calling thread until the worker has ended, then concludes just as the poll does.
void GitClientApp::settle_local_work() {
    if (!local_work_busy()) return;
    conclude_local_work(local_work_.job.wait());
}

std::optional<app_state::LifecycleStatus> GitClientApp::local_work_status(const LifecycleTokenBytes& token) {
    if (local_work_.token != token) return std::nullopt;
    // Polls here as well, so a finished change can be concluded and reported in the same call.
    poll_local_work();
    if (local_work_busy()) {
        // Running is reported once for each change; later calls answer nothing until it concludes.
        if (local_work_.running_reported) return std::nullopt;
        local_work_.running_reported = true;
        return app_state::Running{"git.local", local_work_.texts.running};
    }
    if (!local_work_.finished) return std::nullopt;
    const std::optional<std::string> failure = std::move(*local_work_.finished);
    local_work_.finished.reset();
    local_work_.token.reset();
    if (failure) return app_state::Failed{"git.local_failed", *failure};
    return app_state::Succeeded{};
}

}  // namespace git_client
