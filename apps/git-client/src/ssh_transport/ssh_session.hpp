#pragma once
// One SSH connection carrying one Git service: TCP connect, handshake with
// our known_hosts check before any authentication, agent authentication, and
// the remote command on a session channel, exposed as a blocking byte stream.
// libssh runs non-blocking; every wait is a poll bounded by a deadline.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>

#include "repository/expected.hpp"
#include "ssh_transport/advertisement_meter.hpp"
#include "ssh_transport/ssh_handles.hpp"

namespace git_client {

struct SshConnectParams {
    std::string user;
    std::string host;
    std::uint16_t port = 22;
    std::string command;
};

// What counts as progress against SshLimits::operation: enough bytes that a
// peer dripping a line now and then does not keep an operation alive.
inline constexpr std::uint64_t kSshProgressBytes = 1024;

struct SshLimits {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds read{60000};
    std::chrono::milliseconds write{60000};
    std::chrono::milliseconds shutdown{2000};
    // The fetch or push ends once it has gone this long without progress
    // (at least kSshProgressBytes moved either way), as a download that
    // stalls or trickles does; and what it may move in all. The byte bounds
    // are the HTTP transport's too.
    std::chrono::milliseconds operation{180000};
    std::uint64_t max_upload = 268435456;       // 256 MiB
    std::uint64_t max_download = 2147483648;    // 2 GiB
    std::uint64_t max_advertisement = 67108864;  // 64 MiB of advertised references
};

class SshSession {
public:
    // Reads HOME (trust store) and SSH_AUTH_SOCK (agent) from the environment.
    static Expected<std::unique_ptr<SshSession>, std::string> connect(
        const SshConnectParams& params, const SshLimits& limits = {});

    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // 0 means end of stream.
    Expected<std::size_t, std::string> read(char* buffer, std::size_t size);
    // Sends all bytes or fails.
    Expected<std::size_t, std::string> write(const char* data, std::size_t size);
    // Closes the channel and says goodbye; only the first call does anything.
    void shutdown();

private:
    struct ChannelEvent {
        enum class Kind { Data, ExitStatus, Signal, Close } kind;
        std::string data;
        int status = 0;
    };

    SshSession() = default;
    void install_channel_callbacks();
    static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr,
                       void* self);
    static void on_exit_status(ssh_session, ssh_channel, int status, void* self);
    static void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*,
                               const char*, void* self);
    static void on_close(ssh_session, ssh_channel, void* self);

    // The read or write deadline: the step's own limit within the operation's.
    std::chrono::steady_clock::time_point step_deadline(std::chrono::milliseconds step) const;
    std::string timeout_text(const char* step_text) const;
    // Counts received bytes against the download and advertisement bounds.
    std::optional<std::string> account_received(std::string_view bytes);
    // Moves the operation deadline on once enough bytes have moved since the last progress.
    void note_progress();

    std::mutex mutex_;
    SshLimits limits_;
    // SshLimits::operation after the last progress.
    std::chrono::steady_clock::time_point operation_deadline_;
    std::uint64_t bytes_received_ = 0;
    std::uint64_t bytes_sent_ = 0;
    std::uint64_t bytes_at_progress_ = 0;
    AdvertisementMeter advertisement_;
    int socket_fd_ = -1;
    bool library_owns_socket_ = false;
    SshSessionPtr session_;
    SshChannelPtr channel_;
    SshEventPtr event_;
    ssh_channel_callbacks_struct callbacks_{};
    std::deque<ChannelEvent> events_;
    std::string pending_;
    std::size_t pending_pos_ = 0;
    bool channel_ended_ = false;
    bool closed_ = false;
};

}  // namespace git_client
