/*
 * Connects to the user's SSH agent and copies bytes between it and one end of a socket pair on a
 * separate thread, so that the conversation can be cut off at a deadline. connect builds the
 * descriptors and starts the thread, take_library_end gives away the other end of the pair, and
 * run moves the data until one side ends, the deadline passes or the destructor wakes it. Each
 * direction has one fixed buffer, refilled only when empty, so a slow receiver holds back its
 * sender instead of growing memory.
 */
#include "ssh_transport/agent_relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace git_client {
namespace {

const char kAgentPrefix[] = "cannot connect to SSH agent: ";

// Clamped to between 0 and one hour (3,600,000 ms): a passed deadline gives 0 rather than a
// negative value, which poll would take as no limit, and the result fits an int.
int remaining_ms(AgentRelay::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - AgentRelay::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Bytes read from one side and not yet written to the other.
struct Pipe {
    // The unsent bytes are those from start up to end; fill resets both, and drain moves start
    // forward until they meet.
    std::array<char, 16384> buffer{};
    std::size_t start = 0;
    std::size_t end = 0;
    bool source_done = false;
    bool empty() const { return start == end; }
};

// Reads what `from` has into an empty buffer: 1 data, 0 nothing yet, -1 ended.
int fill(int from, Pipe& pipe) {
    const ssize_t n = ::recv(from, pipe.buffer.data(), pipe.buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
        pipe.start = 0;
        pipe.end = static_cast<std::size_t>(n);
        return 1;
    }
    // These errors mean only that nothing could be read now. A return of 0 from recv is the peer's
    // end of stream and falls through to -1, like a real error.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1;
}

// A partial send is normal: the rest stays in the buffer for the next round. False means that the
// receiver can take no more.
bool drain(int to, Pipe& pipe) {
    const ssize_t n =
        ::send(to, pipe.buffer.data() + pipe.start, pipe.end - pipe.start, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
        pipe.start += static_cast<std::size_t>(n);
        return true;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

}  // namespace

Expected<std::unique_ptr<AgentRelay>, std::string> AgentRelay::connect(Clock::time_point deadline) {
    const std::string prefix = kAgentPrefix;
    const char* path = std::getenv("SSH_AUTH_SOCK");
    if (!path) return unexpected(prefix + "SSH_AUTH_SOCK is not set");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t len = std::strlen(path);
    // The strict bound leaves at least one byte of the zeroed sun_path after the copied path, so
    // it stays terminated.
    if (len == 0 || len >= sizeof addr.sun_path) return unexpected(prefix + "invalid agent socket path");
    std::memcpy(addr.sun_path, path, len);

    // Owned from here on, so an early return closes whatever was opened so far; descriptors still
    // at -1 are skipped.
    std::unique_ptr<AgentRelay> relay(new AgentRelay());
    relay->agent_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (relay->agent_fd_ < 0) return unexpected(prefix + std::strerror(errno));
    if (::connect(relay->agent_fd_, reinterpret_cast<sockaddr*>(&addr),
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len)) != 0) {
        // A listener whose queue is full makes a non-blocking connect wait.
        if (errno != EAGAIN && errno != EINPROGRESS) return unexpected(prefix + std::strerror(errno));
        pollfd p{relay->agent_fd_, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, remaining_ms(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) return unexpected(prefix + "timed out");
        int error = 0;
        socklen_t error_len = sizeof error;
        if (ready < 0) error = errno;
        else if (::getsockopt(relay->agent_fd_, SOL_SOCKET, SO_ERROR, &error, &error_len) != 0) error = errno;
        if (error != 0) return unexpected(prefix + std::strerror(error));
    }

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return unexpected(prefix + std::strerror(errno));
    relay->library_fd_ = pair[0];
    relay->relay_fd_ = pair[1];
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return unexpected(prefix + std::strerror(errno));
    relay->wake_read_ = wake[0];
    relay->wake_write_ = wake[1];
    // Started last, because run uses the descriptors set above. The raw pointer stays valid
    // because the destructor joins the thread before the object goes away.
    relay->thread_ = std::thread([r = relay.get(), deadline] { r->run(deadline); });
    return relay;
}

// Leaves -1 behind, so the destructor does not close a descriptor that now belongs to the caller;
// a second call returns -1.
int AgentRelay::take_library_end() { return std::exchange(library_fd_, -1); }

void AgentRelay::run(Clock::time_point deadline) {
    Pipe to_agent;    // libssh's requests
    Pipe to_library;  // the agent's answers
    for (;;) {
        // Passes the end of the requests on to the agent only after the buffered ones are sent;
        // the agent can still answer.
        if (to_agent.source_done && to_agent.empty()) ::shutdown(agent_fd_, SHUT_WR);
        if (to_library.source_done && to_library.empty()) {
            // The agent hung up: libssh reads the end of its stream.
            ::shutdown(relay_fd_, SHUT_RDWR);
            return;
        }
        const int left = remaining_ms(deadline);
        if (left <= 0) {
            // Set before the shutdown, so that a caller woken by the end of the stream already
            // sees that the deadline was the cause.
            timed_out_ = true;
            ::shutdown(relay_fd_, SHUT_RDWR);
            return;
        }
        // Only useful events are requested: input where the buffer is free, output where bytes
        // wait. Polling for output with nothing to send would return at once and spin.
        pollfd fds[3] = {{relay_fd_, 0, 0}, {agent_fd_, 0, 0}, {wake_read_, POLLIN, 0}};
        if (to_agent.empty() && !to_agent.source_done) fds[0].events |= POLLIN;
        if (!to_library.empty()) fds[0].events |= POLLOUT;
        if (to_library.empty() && !to_library.source_done) fds[1].events |= POLLIN;
        if (!to_agent.empty()) fds[1].events |= POLLOUT;
        const int ready = ::poll(fds, 3, left);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        // Leaves timed_out_ unset, so a stop asked for by the destructor is not taken for a
        // timeout.
        if (fds[2].revents) return;  // stopped
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && to_agent.empty() && !to_agent.source_done)
            to_agent.source_done = fill(relay_fd_, to_agent) < 0;
        else if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN))
            return;  // libssh let go of its end
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && to_library.empty() && !to_library.source_done)
            to_library.source_done = fill(agent_fd_, to_library) < 0;
        else if ((fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN))
            to_library.source_done = true;
        // When the agent takes no more requests, answers already buffered are still delivered
        // before the loop ends at the top.
        if (!to_agent.empty() && !drain(agent_fd_, to_agent)) to_library.source_done = true;
        if (!to_library.empty() && !drain(relay_fd_, to_library)) return;
    }
}

AgentRelay::~AgentRelay() {
    if (thread_.joinable()) {
        // One byte makes the wake pipe readable, which ends the poll in run without waiting for
        // the deadline. The descriptors are closed only after the join, because the thread uses
        // them until then.
        const char stop = 1;
        (void)!::write(wake_write_, &stop, 1);
        thread_.join();
    }
    close_fd(agent_fd_);
    close_fd(relay_fd_);
    close_fd(library_fd_);
    close_fd(wake_read_);
    close_fd(wake_write_);
}

}  // namespace git_client
