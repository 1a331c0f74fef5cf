/*
 * Moves the worker's result from the channel into the slot and the status message without
 * blocking, and hands it on to the framework. A plain operation is finished as soon as poll_remote
 * has read its result. A lifecycle-aware one keeps its receiver and a pending result, so the slot
 * counts as busy until remote_operation_status collects it with the matching token.
 */
#include "remote/remote_worker.hpp"
#include "repository/url_secrets.hpp"

namespace git_client {

void poll_remote(RemoteSlot& slot, const RemoteTexts& texts, std::optional<std::string>& status_message,
                 const std::function<void()>& reload_snapshot) {
    // With a pending result the channel's single message has already been taken; reading on would
    // poll a used channel and reload the snapshot again.
    if (!slot.in_flight() || slot.pending) return;
    OutcomeReceiver::Received received = slot.receiver->try_receive();
    RemoteOutcome outcome;
    switch (received.state) {
        case OutcomeReceiver::State::Empty:
            return;
        case OutcomeReceiver::State::Disconnected:
            outcome = texts.worker_stopped.value_or(kRemoteWorkerStoppedEnglish);
            break;
        case OutcomeReceiver::State::Received:
            outcome = std::move(received.outcome);
            // Errors may quote the remote's URL; its password never reaches the user.
            if (outcome) *outcome = hide_url_secrets(*outcome);
            break;
    }
    // An outcome without text means success, so the outer optional of pending tells "arrived" and
    // the inner one tells "failed".
    status_message = outcome;
    slot.pending = std::move(outcome);
    // A lifecycle-aware result stays in the slot until the framework takes it.
    if (!slot.lifecycle) {
        slot.receiver.reset();
        slot.pending.reset();
    }
    if (reload_snapshot) reload_snapshot();
}

std::optional<RemoteOperationStatus> remote_operation_status(RemoteSlot& slot, const LifecycleTokenBytes& token,
                                                             const RemoteTexts& texts,
                                                             std::optional<std::string>& status_message,
                                                             const std::function<void()>& reload_snapshot) {
    if (!slot.in_flight() || !slot.lifecycle || slot.token != token) return std::nullopt;
    poll_remote(slot, texts, status_message, reload_snapshot);
    if (!slot.in_flight()) return std::nullopt;
    if (!slot.pending) {
        if (slot.running_reported) return std::nullopt;
        slot.running_reported = true;
        return RemoteOperationStatus{RemoteOperationStatus::Kind::Running, "git.remote",
                                     texts.running.value_or(kRemoteRunningEnglish)};
    }
    // The result is moved out before the slot is emptied. Resetting the receiver makes the slot
    // idle, so a second call with the same token finds nothing in flight and the final status is
    // reported once.
    RemoteOutcome outcome = std::move(*slot.pending);
    slot.pending.reset();
    slot.receiver.reset();
    if (outcome) return RemoteOperationStatus{RemoteOperationStatus::Kind::Failed, "git.remote_failed", *outcome};
    return RemoteOperationStatus{RemoteOperationStatus::Kind::Succeeded, {}, {}};
}

bool remote_busy_guard(const RemoteSlot& slot, const RemoteTexts& texts, std::optional<std::string>& status_message) {
    if (!slot.in_flight()) return false;
    status_message = texts.busy;
    return true;
}

bool needs_frames(const RemoteSlot& slot) { return slot.in_flight() && !slot.pending; }

}  // namespace git_client
