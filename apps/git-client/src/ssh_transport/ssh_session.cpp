/*
 * Runs one remote Git command over SSH and offers its output and input as blocking read and write
 * calls with time and size limits. connect goes from TCP through handshake, host-key check, agent
 * login and channel to the command, within one connection deadline. After that, libssh callbacks
 * queue channel events while the event loop is polled, and read takes them from the queue in
 * order. read, write and shutdown share one mutex, and the destructor calls shutdown before it
 * frees the libssh objects.
 */
#include "ssh_transport/ssh_session.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "ssh_transport/agent_relay.hpp"
#include "ssh_transport/host_key_trust.hpp"

namespace git_client {
namespace {

using Clock = std::chrono::steady_clock;

// The relay and the waits in connect share one deadline, so they report the same text whichever
// step runs out of time.
const char kConnectTimeout[] = "SSH connection or authentication timed out";

// The offer, in order of preference. libssh adds ext-info-c and the
// strict key-exchange marker to the key-exchange list itself. Group exchange
// is left out: libssh 0.10 asks for and accepts groups of 2048 bits, and has
// no setting to require 3072.
const char kKeyExchange[] =
    "curve25519-sha256,curve25519-sha256@libssh.org,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
const char kHostKeys[] =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
    "rsa-sha2-256,ssh-rsa";
const char kCiphers[] =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
const char kMacs[] =
    "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";
const char kCompression[] = "none,zlib,zlib@openssh.com";

// Closes its descriptor unless release has given it away; -1 stands for none. Moving leaves -1 in
// the source, so a descriptor is closed once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        // Without the self-check, moving an object onto itself would close its own descriptor.
        if (this != &o) { reset(); fd_ = std::exchange(o.fd_, -1); }
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() { if (fd_ >= 0) ::close(fd_); fd_ = -1; }
private:
    int fd_ = -1;
};

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60 * 60 * 1000));
}

// A non-empty HOME wins; otherwise the password database is asked for the current user. The result
// is copied out, because the entry's strings live in the local buffer.
std::optional<std::string> home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed answer, and 16384 bytes are then used.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

// Connects to each resolved address in turn, keeping the first that works.
Expected<UniqueFd, std::string> connect_tcp(const std::string& host, std::uint16_t port,
                                            Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* raw = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &raw);
    if (rc != 0) {
        if (rc == EAI_NONAME || rc == EAI_NODATA) return unexpected(std::string("could not resolve to any address"));
        return unexpected(std::string(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, freeaddrinfo);
    std::string last_error = "could not resolve to any address";
    // A failed address only records its error, so the caller gets the reason of the last attempt
    // if none connects. UniqueFd closes the failed socket at the end of each round.
    for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             ai->ai_protocol));
        if (fd.get() < 0) { last_error = std::strerror(errno); continue; }
        if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) == 0) return fd;
        if (errno != EINPROGRESS) { last_error = std::strerror(errno); continue; }
        pollfd p{fd.get(), POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, remaining_ms(deadline));
        } while (ready < 0 && errno == EINTR);
        // The deadline covers the whole list, so once it has passed no time is left for the
        // remaining addresses.
        if (ready == 0) return unexpected(std::string(kConnectTimeout));
        // Becoming writable means only that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        if (ready < 0) error = errno;
        else if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0) return fd;
        last_error = std::strerror(error);
    }
    return unexpected(last_error);
}

// libssh writes to the agent socket without MSG_NOSIGNAL: an agent that
// goes away mid-conversation must give an error, not kill the program.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        // The mask belongs to the calling thread alone, so the object must be created and
        // destroyed on the thread that makes the libssh calls.
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_) == 0;
    }
    ~SigpipeBlock() {
        if (!blocked_) return;
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        // Discard a SIGPIPE raised while blocked, unless it was already pending.
        sigset_t pending;
        // Asks the old mask, not the old pending set. If SIGPIPE was already blocked, a pending
        // one is left to whoever blocked it; otherwise restoring the mask would deliver it, so it
        // is taken off first.
        if (!sigismember(&previous_, SIGPIPE) && sigpending(&pending) == 0 &&
            sigismember(&pending, SIGPIPE)) {
            // The zero timeout makes sigtimedwait return at once, so the destructor does not wait
            // for a signal.
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t previous_{};
    bool blocked_ = false;
};

// Waits until the session's socket can make progress or the deadline passes.
bool wait_socket(ssh_session session, Clock::time_point deadline) {
    const int left = remaining_ms(deadline);
    // False means only that the time is up or that poll failed. A slice of at most 200 ms that
    // ends without an event gives true, and the caller then repeats its libssh call.
    if (left <= 0) return false;
    pollfd p{ssh_get_fd(session), POLLIN, 0};
    if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) p.events |= POLLOUT;
    // Bounded slices keep libssh's internal state machines moving even if a
    // step does not map to a socket event.
    const int rc = ::poll(&p, 1, std::min(left, 200));
    return rc >= 0 || errno == EINTR;
}

// The text is copied, because libssh keeps it in the session and the session may be freed while
// the error is on its way to the caller.
std::string library_error(ssh_session session, const char* fallback) {
    const char* text = ssh_get_error(session);
    return text && *text ? std::string(text) : std::string(fallback);
}

}  // namespace

// Each early return drops self, whose destructor cleans up whatever stage was reached. The libssh
// session is non-blocking, so each step is repeated while it reports "again", with wait_socket
// holding the loop to the deadline.
Expected<std::unique_ptr<SshSession>, std::string> SshSession::connect(
    const SshConnectParams& params, const SshLimits& limits) {
    const auto started = Clock::now();
    const auto deadline = started + limits.connect;
    const auto home = home_directory();
    if (!home) return unexpected(std::string("no home directory for SSH host trust"));
    const std::string known_hosts = *home + "/.ssh/known_hosts";

    std::unique_ptr<SshSession> self(new SshSession());
    self->limits_ = limits;
    // Counted from the same start as the connection, so the time spent connecting uses up part of
    // the operation's first allowance.
    self->operation_deadline_ = started + limits.operation;
    self->event_.reset(ssh_event_new());
    if (!self->event_) return unexpected(std::string("cannot create SSH event loop"));

    auto tcp = connect_tcp(params.host, params.port, deadline);
    if (!tcp) return unexpected(tcp.error());

    self->session_.reset(ssh_new());
    if (!self->session_) return unexpected(std::string("cannot create SSH session"));
    ssh_session s = self->session_.get();
    // From here the destructor is responsible for the socket, as long as library_owns_socket_ is
    // still false.
    self->socket_fd_ = tcp->release();
    const int fd = self->socket_fd_;
    const int port = params.port;
    const int no = 0;
    // Asks for new session keys after 1 GiB (1 << 30 bytes) or 3600 seconds, whichever comes
    // first.
    const uint64_t rekey_bytes = 1ull << 30;
    const uint32_t rekey_seconds = 3600;
    // Processing of the OpenSSH configuration files is turned off, so they cannot replace the
    // host, user or algorithms set here. The socket is already connected, so libssh does not open
    // one of its own.
    if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_FD, &fd) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_HOST, params.host.c_str()) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_PORT, &port) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_USER, params.user.c_str()) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, kKeyExchange) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, kHostKeys) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, kMacs) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, kMacs) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_COMPRESSION_C_S, kCompression) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_COMPRESSION_S_C, kCompression) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey_bytes) != 0 ||
        ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_seconds) != 0)
        return unexpected(library_error(s, "cannot configure SSH session"));
    // Without this the libssh calls below could block inside the library, where the deadline is
    // not checked.
    ssh_set_blocking(s, 0);

    int rc;
    // Once connecting has begun libssh closes the socket when the session is
    // freed, unless we disconnect first (then it stays ours).
    self->library_owns_socket_ = true;
    while ((rc = ssh_connect(s)) == SSH_AGAIN) {
        if (!wait_socket(s, deadline)) return unexpected(std::string(kConnectTimeout));
    }
    if (rc != SSH_OK) return unexpected(library_error(s, "SSH handshake failed"));

    // Trust is decided before any credential is offered.
    ssh_key raw_key = nullptr;
    if (ssh_get_server_publickey(s, &raw_key) != SSH_OK || !raw_key)
        return unexpected(library_error(s, "SSH server sent no host key"));
    SshKeyPtr server_key(raw_key);
    // The host and port are those the caller asked for, not the resolved address, because
    // known_hosts lists servers by that name.
    if (auto trusted = check_host_key(known_hosts, params.host, params.port, server_key.get());
        !trusted)
        return unexpected(trusted.error());

    // The agent conversation belongs to the connection budget too.
    auto agent = AgentRelay::connect(deadline);
    if (!agent) return unexpected(agent.error());
    // The relay gives up its claim here, so until libssh accepts the descriptor this function must
    // close it, as the failure branch does.
    const int agent_end = (*agent)->take_library_end();
    if (ssh_set_agent_socket(s, agent_end) != SSH_OK) {
        ::close(agent_end);
        return unexpected("cannot connect to SSH agent: " + library_error(s, "agent socket refused"));
    }
    // libssh closes its end of the agent conversation with the session.

    {
        // Covers only the login, during which libssh writes to the agent socket; the old signal
        // mask returns on every way out of the block.
        SigpipeBlock no_sigpipe;
        while ((rc = ssh_userauth_agent(s, params.user.c_str())) == SSH_AUTH_AGAIN) {
            if (!wait_socket(s, deadline)) return unexpected(std::string(kConnectTimeout));
        }
    }
    // Read before the relay is destroyed, and tested before rc: a relay that hits the deadline
    // makes the login fail, and the user should see the timeout rather than that consequence.
    const bool agent_timed_out = (*agent)->timed_out();
    agent->reset();
    if (agent_timed_out) return unexpected(std::string(kConnectTimeout));
    if (rc == SSH_AUTH_ERROR) return unexpected(library_error(s, "SSH authentication failed"));
    // The remaining results mean that the server answered but accepted none of the agent's keys.
    if (rc != SSH_AUTH_SUCCESS)
        return unexpected(std::string("SSH agent has no accepted public-key identity"));

    self->channel_.reset(ssh_channel_new(s));
    if (!self->channel_) return unexpected(library_error(s, "cannot create SSH channel"));
    ssh_channel ch = self->channel_.get();
    while ((rc = ssh_channel_open_session(ch)) == SSH_AGAIN) {
        if (!wait_socket(s, deadline)) return unexpected(std::string(kConnectTimeout));
    }
    if (rc != SSH_OK) return unexpected(library_error(s, "cannot open SSH session channel"));

    // Callbacks before exec, so no exit status or data can slip past them.
    self->install_channel_callbacks();
    while ((rc = ssh_channel_request_exec(ch, params.command.c_str())) == SSH_AGAIN) {
        if (!wait_socket(s, deadline)) return unexpected(std::string(kConnectTimeout));
    }
    if (rc != SSH_OK) {
        // A session that is still connected means the request itself was turned down; otherwise
        // the connection is the cause and libssh has the reason.
        if (ssh_is_connected(s))
            return unexpected(std::string("remote rejected or terminated the Git command"));
        return unexpected(library_error(s, "SSH connection lost"));
    }
    // The steps above wait with wait_socket; from here on read and write wait through this event
    // loop, which also runs the channel callbacks.
    if (ssh_event_add_session(self->event_.get(), s) != SSH_OK)
        return unexpected(std::string("cannot add SSH session to its event loop"));
    return self;
}

// A step never outlasts the operation: a 30-second step started 10 seconds before the operation
// deadline gets 10 seconds.
Clock::time_point SshSession::step_deadline(std::chrono::milliseconds step) const {
    return std::min(Clock::now() + step, operation_deadline_);
}

std::string SshSession::timeout_text(const char* step_text) const {
    // Waits are counted in whole milliseconds, so a step cut short by the
    // operation deadline can end just under a millisecond before it.
    const bool operation_over = Clock::now() + std::chrono::milliseconds(1) >= operation_deadline_;
    return operation_over ? std::string("SSH operation timed out") : std::string(step_text);
}

// Moves the operation deadline forward once enough bytes, received and sent together, have passed
// since the last mark. A large transfer can thus run as long as it advances, while a trickle below
// kSshProgressBytes does not extend it.
void SshSession::note_progress() {
    const std::uint64_t moved = bytes_received_ + bytes_sent_;
    if (moved - bytes_at_progress_ < kSshProgressBytes) return;
    bytes_at_progress_ = moved;
    operation_deadline_ = Clock::now() + limits_.operation;
}

// Returns an error text once a limit is passed, or nothing. Bytes are counted when read takes them
// from the queue, not when they arrive.
std::optional<std::string> SshSession::account_received(std::string_view bytes) {
    bytes_received_ += bytes.size();
    note_progress();
    if (bytes_received_ > limits_.max_download) return std::string("SSH download exceeds 2 GiB");
    // The meter is fed only until the advertisement ends; the pack data that follows counts toward
    // the download limit alone.
    if (!advertisement_.ended() && advertisement_.feed(bytes) > limits_.max_advertisement)
        return std::string("Git reference advertisement exceeds 64 MiB");
    return std::nullopt;
}

// libssh keeps a pointer to the structure instead of copying it, so callbacks_ is a member that
// lives as long as the channel, and userdata leads the static functions back to this object.
void SshSession::install_channel_callbacks() {
    callbacks_ = {};
    callbacks_.userdata = this;
    callbacks_.channel_data_function = &SshSession::on_data;
    callbacks_.channel_exit_status_function = &SshSession::on_exit_status;
    callbacks_.channel_exit_signal_function = &SshSession::on_exit_signal;
    callbacks_.channel_close_function = &SshSession::on_close;
    ssh_callbacks_init(&callbacks_);
    ssh_set_channel_callbacks(channel_.get(), &callbacks_);
}

// Runs inside libssh calls made by this class. read, write and shutdown hold mutex_ during theirs,
// so a callback must not lock it again. The return value tells libssh how many bytes were
// consumed.
int SshSession::on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr,
                        void* self_ptr) {
    auto* self = static_cast<SshSession*>(self_ptr);
    // The remote command's standard error is not part of the Git stream.
    if (is_stderr || len == 0) return static_cast<int>(len);
    // Adjacent data is merged into one event, but never across another kind, so the order of data,
    // exit status and close is kept. "ab" followed by "cd" becomes one event holding "abcd".
    if (!self->events_.empty() && self->events_.back().kind == ChannelEvent::Kind::Data)
        self->events_.back().data.append(static_cast<const char*>(data), len);
    else
        self->events_.push_back({ChannelEvent::Kind::Data, std::string(static_cast<const char*>(data), len), 0});
    return static_cast<int>(len);
}

// Only queued here; read judges the status after it has handed out the data that came before it.
void SshSession::on_exit_status(ssh_session, ssh_channel, int status, void* self_ptr) {
    static_cast<SshSession*>(self_ptr)->events_.push_back({ChannelEvent::Kind::ExitStatus, {}, status});
}

void SshSession::on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*,
                                const char*, void* self_ptr) {
    static_cast<SshSession*>(self_ptr)->events_.push_back({ChannelEvent::Kind::Signal, {}, 0});
}

void SshSession::on_close(ssh_session, ssh_channel, void* self_ptr) {
    static_cast<SshSession*>(self_ptr)->events_.push_back({ChannelEvent::Kind::Close, {}, 0});
}

// Returns as soon as some bytes are there, possibly fewer than size. Zero for a non-empty buffer
// means the end of the stream, while timeouts, limits and remote failures come back as errors.
Expected<std::size_t, std::string> SshSession::read(char* buffer, std::size_t size) {
    if (size == 0) return std::size_t{0};
    std::lock_guard<std::mutex> lock(mutex_);
    auto hand_out = [&]() {
        const std::size_t n = std::min(size, pending_.size() - pending_pos_);
        std::memcpy(buffer, pending_.data() + pending_pos_, n);
        pending_pos_ += n;
        return n;
    };
    // Leftovers of an earlier event go out first, even after the close or past the deadline, since
    // they were already received and counted.
    if (pending_pos_ < pending_.size()) return hand_out();
    if (closed_ || channel_ended_) return std::size_t{0};
    if (Clock::now() >= operation_deadline_) return unexpected(std::string("SSH operation timed out"));

    // Fixed once for the whole call, so events that bring no data do not restart the read timeout.
    const auto deadline = step_deadline(limits_.read);
    for (;;) {
        // The queue is emptied before the connection is examined, so data that arrived just before
        // a disconnect is not lost.
        while (!events_.empty()) {
            ChannelEvent ev = std::move(events_.front());
            events_.pop_front();
            switch (ev.kind) {
                case ChannelEvent::Kind::Data:
                    if (auto over = account_received(ev.data)) return unexpected(*over);
                    // The previous content is used up at this point, so it can be replaced.
                    // on_data queues no empty data, so this return is never zero and cannot look
                    // like the end of the stream.
                    pending_ = std::move(ev.data);
                    pending_pos_ = 0;
                    return hand_out();
                case ChannelEvent::Kind::ExitStatus:
                    // Status 0 does not end the stream; reading goes on until the close.
                    if (ev.status != 0)
                        return unexpected("remote Git command exited with status " +
                                          std::to_string(ev.status));
                    break;
                case ChannelEvent::Kind::Signal:
                    return unexpected(std::string("remote rejected or terminated the Git command"));
                case ChannelEvent::Kind::Close:
                    channel_ended_ = true;
                    return std::size_t{0};
            }
        }
        // A channel or connection that is gone sends nothing more.
        if (ssh_channel_is_closed(channel_.get()) || !ssh_is_connected(session_.get())) {
            channel_ended_ = true;
            return std::size_t{0};
        }
        const int left = remaining_ms(deadline);
        if (left <= 0) return unexpected(timeout_text("SSH read timed out"));
        // A poll error counts only if it left no events and the connection still stands; otherwise
        // the next round handles the events or reports the end.
        if (ssh_event_dopoll(event_.get(), left) == SSH_ERROR && events_.empty() &&
            ssh_is_connected(session_.get()))
            return unexpected(library_error(session_.get(), "SSH read failed"));
    }
}

// Sends the whole buffer or returns an error, never a partial count.
Expected<std::size_t, std::string> SshSession::write(const char* data, std::size_t size) {
    if (size == 0) return std::size_t{0};
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return unexpected(std::string("SSH session is closed"));
    // Written without adding the two sizes, which could overflow; the first test keeps the
    // subtraction from going below zero. With a limit of 100 and 70 already sent, 40 more is
    // refused because 70 > 60.
    if (size > limits_.max_upload || bytes_sent_ > limits_.max_upload - size)
        return unexpected(std::string("SSH upload exceeds 256 MiB"));
    bytes_sent_ += size;
    note_progress();
    const auto deadline = step_deadline(limits_.write);
    std::size_t sent = 0;
    while (sent < size) {
        // libssh takes a 32-bit length, so a larger buffer goes out in pieces of at most 1 GiB.
        const std::size_t chunk = std::min<std::size_t>(size - sent, 1u << 30);
        const int rc = ssh_channel_write(channel_.get(), data + sent, static_cast<uint32_t>(chunk));
        if (rc == SSH_ERROR) return unexpected(library_error(session_.get(), "SSH write failed"));
        // In non-blocking mode libssh may accept only part of the chunk, or nothing; the loop
        // continues from where it stopped.
        sent += static_cast<std::size_t>(rc);
        if (sent < size) {
            // The peer's window is full: let window adjustments arrive.
            const int left = remaining_ms(deadline);
            if (left <= 0) return unexpected(timeout_text("SSH write timed out"));
            // Polling here may also bring in data from the remote side; the callbacks queue it for
            // the next read. A poll error ends the write only if the connection is gone.
            if (ssh_event_dopoll(event_.get(), left) == SSH_ERROR &&
                !ssh_is_connected(session_.get()))
                return unexpected(library_error(session_.get(), "SSH write failed"));
        }
    }
    return size;
}

// Ends the conversation once; later calls return at the closed_ test. The lock makes it wait for a
// read or write in progress, and afterwards write fails and read gives only its leftovers.
void SshSession::shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
    if (!session_) return;
    // Uses a time limit of its own, because the operation deadline may already have passed when
    // the session is closed.
    const auto deadline = Clock::now() + limits_.shutdown;
    ssh_session s = session_.get();
    if (channel_ && ssh_is_connected(s)) {
        if (!ssh_channel_is_closed(channel_.get())) ssh_channel_close(channel_.get());
    }
    if (ssh_is_connected(s)) {
        ssh_session_set_disconnect_message(s, "Git operation finished");
        // Let queued packets reach the socket before saying goodbye.
        while ((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) && remaining_ms(deadline) > 0) {
            if (!wait_socket(s, deadline)) break;
            ssh_event_dopoll(event_.get(), 0);
        }
        ssh_disconnect(s);
        // After an explicit disconnect libssh no longer closes the socket, so the destructor has
        // to.
        library_owns_socket_ = false;
        // Disconnecting frees the session's channels.
        (void)channel_.release();
    }
}

SshSession::~SshSession() {
    shutdown();
    // The event loop refers to the session, so the session is taken out before it is freed. The
    // channel goes before the session that owns it, and the socket is closed last, when nothing
    // uses it any more.
    if (event_ && session_) ssh_event_remove_session(event_.get(), session_.get());
    channel_.reset();
    session_.reset();
    event_.reset();
    if (socket_fd_ >= 0 && !library_owns_socket_) ::close(socket_fd_);
}

}  // namespace git_client
