/*
 * Runs one Git service for libgit2 over an SSH session. The action callback parses the address,
 * connects with the remote command and returns a stream whose read and write go straight to the
 * session. The subtransport and its stream share the session, and a mutex guards the
 * subtransport's pointers to both. Close shuts the session down, while free closes first and then
 * deletes.
 */
#include "transport/ssh_subtransport.hpp"

#include <memory>
#include <mutex>

#include "ssh_transport/ssh_session.hpp"
#include "transport/remote_command.hpp"
#include "transport/ssh_address.hpp"

namespace git_client {
namespace {

int fail(const std::string& message) {
    git_error_set_str(GIT_ERROR_NET, message.c_str());
    return -1;
}

struct SshStream;

struct SshSubtransport {
    // Must stay the first member, because the callbacks cast libgit2's pointer to it back to
    // SshSubtransport. The same holds for `parent` in SshStream.
    git_smart_subtransport parent{};
    git_transport* owner = nullptr;
    std::optional<std::string> default_user;
    std::mutex mutex;
    // The open session and the stream libgit2 holds for it. The stream is
    // owned by libgit2 (freed through its free callback before close).
    std::shared_ptr<SshSession> session;
    SshStream* stream = nullptr;
};

struct SshStream {
    git_smart_subtransport_stream parent{};
    std::shared_ptr<SshSession> session;
};

int stream_read(git_smart_subtransport_stream* s, char* buffer, size_t size, size_t* bytes_read) {
    auto* stream = reinterpret_cast<SshStream*>(s);
    *bytes_read = 0;
    auto n = stream->session->read(buffer, size);
    if (!n) return fail(n.error());
    *bytes_read = *n;
    return 0;
}

int stream_write(git_smart_subtransport_stream* s, const char* data, size_t len) {
    auto* stream = reinterpret_cast<SshStream*>(s);
    auto n = stream->session->write(data, len);
    if (!n) return fail(n.error());
    return 0;
}

void stream_free(git_smart_subtransport_stream* s) {
    auto* stream = reinterpret_cast<SshStream*>(s);
    auto* owner = reinterpret_cast<SshSubtransport*>(stream->parent.subtransport);
    {
        std::lock_guard<std::mutex> lock(owner->mutex);
        // Forgets the stream before it is deleted, so that a later action cannot hand out a
        // dangling pointer.
        if (owner->stream == stream) owner->stream = nullptr;
    }
    delete stream;
}

SshStream* new_stream(SshSubtransport* t, std::shared_ptr<SshSession> session) {
    auto* stream = new SshStream();
    // stream_free finds its subtransport through this pointer, so the subtransport must outlive
    // the stream.
    stream->parent.subtransport = &t->parent;
    stream->parent.read = stream_read;
    stream->parent.write = stream_write;
    stream->parent.free = stream_free;
    stream->session = std::move(session);
    return stream;
}

bool is_listing(git_smart_service_t service) {
    return service == GIT_SERVICE_UPLOADPACK_LS || service == GIT_SERVICE_RECEIVEPACK_LS;
}

int subtransport_action(git_smart_subtransport_stream** out, git_smart_subtransport* st,
                        const char* url, git_smart_service_t service) {
    auto* t = reinterpret_cast<SshSubtransport*>(st);
    *out = nullptr;

    // A stateful transport asks again for the service after its listing:
    // the negotiation continues on the same connection and stream.
    if (!is_listing(service)) {
        std::lock_guard<std::mutex> lock(t->mutex);
        // With no open session or no live stream, a non-listing service falls through and connects
        // by itself.
        if (t->session && t->stream) {
            *out = &t->stream->parent;
            return 0;
        }
    }

    auto address = parse_ssh_address(url ? url : "", user_fallbacks_from_environment(t->default_user));
    if (!address) return fail(address.error());
    SshConnectParams params{address->user, address->host, address->port,
                            remote_command_line(service, address->path)};
    // Connecting happens outside the lock, so a slow network does not hold up stream_free or
    // close.
    auto connected = SshSession::connect(params);
    if (!connected) return fail(connected.error());
    std::shared_ptr<SshSession> session(std::move(*connected));

    std::lock_guard<std::mutex> lock(t->mutex);
    // Checked under the lock after connecting. On failure the new session is dropped and the open
    // one stays as it was.
    if (t->session) return fail("SSH session is already open");
    t->session = session;
    t->stream = new_stream(t, std::move(session));
    *out = &t->stream->parent;
    return 0;
}

int subtransport_close(git_smart_subtransport* st) {
    auto* t = reinterpret_cast<SshSubtransport*>(st);
    std::shared_ptr<SshSession> session;
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        // Taken out under the lock and shut down after it is released. A second close finds null
        // and does nothing, which lets subtransport_free call close every time.
        session = std::move(t->session);
        t->session.reset();
    }
    if (session) session->shutdown();
    return 0;
}

void subtransport_free(git_smart_subtransport* st) {
    auto* t = reinterpret_cast<SshSubtransport*>(st);
    subtransport_close(st);
    delete t;
}

}  // namespace

int create_ssh_subtransport(git_smart_subtransport** out, git_transport* owner, void* param) {
    auto* t = new SshSubtransport();
    t->parent.action = subtransport_action;
    t->parent.close = subtransport_close;
    t->parent.free = subtransport_free;
    t->owner = owner;
    if (param) t->default_user = *static_cast<const std::optional<std::string>*>(param);
    *out = &t->parent;
    return 0;
}

}  // namespace git_client
