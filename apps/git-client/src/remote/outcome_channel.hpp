#pragma once
// A one-message channel from the remote worker to the interface thread.
// The receiver only ever tries to receive; it never waits. When the sender is
// destroyed without having sent, the receiver sees the channel disconnected.
#include <memory>
#include <optional>
#include <string>

namespace git_client {

// The worker's single message: absent means success, present is the failure text.
using RemoteOutcome = std::optional<std::string>;

namespace detail { struct OutcomeChannelState; }

class OutcomeSender {
public:
    explicit OutcomeSender(std::shared_ptr<detail::OutcomeChannelState> state);
    OutcomeSender(OutcomeSender&&) noexcept = default;
    OutcomeSender& operator=(OutcomeSender&&) = delete;
    OutcomeSender(const OutcomeSender&) = delete;
    ~OutcomeSender();

    // False when the receiver is gone (the message is then dropped).
    bool send(RemoteOutcome outcome);

private:
    std::shared_ptr<detail::OutcomeChannelState> state_;
};

class OutcomeReceiver {
public:
    enum class State { Empty, Disconnected, Received };
    struct Received {
        State state = State::Empty;
        RemoteOutcome outcome;  // meaningful only for Received
    };

    explicit OutcomeReceiver(std::shared_ptr<detail::OutcomeChannelState> state);
    OutcomeReceiver(OutcomeReceiver&&) noexcept = default;
    OutcomeReceiver& operator=(OutcomeReceiver&&) = delete;
    OutcomeReceiver(const OutcomeReceiver&) = delete;
    ~OutcomeReceiver();

    // Never blocks.
    Received try_receive();

private:
    std::shared_ptr<detail::OutcomeChannelState> state_;
};

struct OutcomeChannel {
    OutcomeSender sender;
    OutcomeReceiver receiver;
};
OutcomeChannel make_outcome_channel();

}  // namespace git_client
