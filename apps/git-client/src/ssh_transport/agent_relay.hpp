#pragma once
// The conversation with the user's SSH agent, carried through a socket pair
// so that it ends at a deadline. libssh waits for agent answers without any
// limit, so an agent waiting for a confirmation or a hardware-key touch would
// otherwise hold the connection forever. The relay thread forwards bytes both
// ways with fixed buffers; at the deadline it closes libssh's side, which
// makes the pending agent request fail at once.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "repository/expected.hpp"

namespace git_client {

class AgentRelay {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to the agent at SSH_AUTH_SOCK without blocking past the
    // deadline and starts relaying. Errors read "cannot connect to SSH agent: ...".
    static Expected<std::unique_ptr<AgentRelay>, std::string> connect(Clock::time_point deadline);

    ~AgentRelay();
    AgentRelay(const AgentRelay&) = delete;
    AgentRelay& operator=(const AgentRelay&) = delete;

    // The socket to hand to libssh; ownership passes with it.
    int take_library_end();
    // True once the deadline ended the conversation.
    bool timed_out() const { return timed_out_.load(); }

private:
    AgentRelay() = default;
    void run(Clock::time_point deadline);

    int agent_fd_ = -1;
    int relay_fd_ = -1;    // our end of the pair
    int library_fd_ = -1;  // libssh's end, until taken
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::atomic<bool> timed_out_{false};
    std::thread thread_;
};

}  // namespace git_client
