/*
 * Passes one result between two threads through a mutex-guarded state that both ends own jointly.
 * Each end marks itself gone when destroyed, which is how the other learns that no message will
 * come or be read.
 */
#include "remote/outcome_channel.hpp"

#include <mutex>

namespace git_client {
namespace detail {

struct OutcomeChannelState {
    std::mutex mutex;
    // Two optionals are nested: an empty outer one means nothing is waiting, an empty inner one is
    // a success message.
    std::optional<RemoteOutcome> message;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace detail

OutcomeSender::OutcomeSender(std::shared_ptr<detail::OutcomeChannelState> state) : state_(std::move(state)) {}

OutcomeSender::~OutcomeSender() {
    if (!state_) return;  // moved from
    // The lock is released before state_ is, so the mutex is never destroyed while held.
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
}

bool OutcomeSender::send(RemoteOutcome outcome) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->message) return false;
    state_->message = std::move(outcome);
    return true;
}

OutcomeReceiver::OutcomeReceiver(std::shared_ptr<detail::OutcomeChannelState> state) : state_(std::move(state)) {}

OutcomeReceiver::~OutcomeReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
}

OutcomeReceiver::Received OutcomeReceiver::try_receive() {
    // The worker holds the lock only to store one value, so this never waits long.
    std::lock_guard lock(state_->mutex);
    // Looked at before sender_alive, so a message sent just before the worker ended is still
    // delivered.
    if (state_->message) {
        Received r{State::Received, std::move(*state_->message)};
        // Moving out leaves the outer optional engaged; without the reset it would be received
        // again.
        state_->message.reset();
        return r;
    }
    if (!state_->sender_alive) return {State::Disconnected, std::nullopt};
    return {State::Empty, std::nullopt};
}

OutcomeChannel make_outcome_channel() {
    auto state = std::make_shared<detail::OutcomeChannelState>();
    return OutcomeChannel{OutcomeSender(state), OutcomeReceiver(state)};
}

}  // namespace git_client
