/*
 * Implements libgit2's smart subtransport over HttpClient. An action opens a stream: a listing is
 * requested at once, while a service stream collects written data and sends it as one POST on the
 * first read. The subtransport keeps one OperationState, created by the first action, so the
 * listing and the service request share a deadline, a credential scope and any credentials
 * obtained after a 401. The mutex guards that state, and it is held while a request waits for its
 * headers. Errors leave through fail() as a libgit2 message and -1.
 */
#include "http_transport/http_subtransport.hpp"

#include <openssl/crypto.h>

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "http_transport/credential_fill.hpp"
#include "http_transport/http_challenge.hpp"
#include "http_transport/http_limits.hpp"
#include "http_transport/text_checks.hpp"
#include "http_transport/url_parts.hpp"

namespace git_client {
namespace {

using Clock = std::chrono::steady_clock;

enum class RequestKind { Listing, Service };

// Belongs to one fetch or push and lives until the subtransport is freed. It is not copyable, so
// the password held here is wiped by a single destructor.
struct OperationState {
    std::string url;       // as libgit2 asked for it
    std::string base_url;  // without user name
    std::string base_path; // its path without trailing '/'
    CredentialScope scope;
    Clock::time_point deadline;
    std::optional<Credentials> credentials;
    // Counts for the whole operation, not for one request: after one 401 has been answered with
    // credentials, the next one ends the operation.
    bool auth_retried = false;

    OperationState() = default;
    OperationState(const OperationState&) = delete;
    OperationState& operator=(const OperationState&) = delete;
    ~OperationState() {
        if (credentials) {
            OPENSSL_cleanse(credentials->password.data(), credentials->password.size());
        }
    }
};

// parent has to stay the first member, because the callbacks receive a pointer to it and cast it
// back to the whole object. The same holds for HttpStream.
struct HttpSubtransport {
    git_smart_subtransport parent{};
    git_transport* owner = nullptr;
    HttpClient client;
    std::vector<CredentialScope> scopes;
    std::mutex mutex;
    std::unique_ptr<OperationState> state;

    HttpSubtransport(HttpClient c, std::vector<CredentialScope> s) : client(std::move(c)), scopes(std::move(s)) {}
};

// One request and its response. The transport pointer is not owning, so the subtransport has to
// outlive any read that still needs to send the request.
struct HttpStream {
    git_smart_subtransport_stream parent{};
    HttpSubtransport* transport = nullptr;
    std::string service;
    RequestKind kind = RequestKind::Listing;
    std::unique_ptr<HttpResponse> response;
    std::string upload;
    bool sent = false;
    std::uint64_t bytes_read = 0;
};

int fail(const std::string& message) {
    git_error_set_str(GIT_ERROR_NET, message.c_str());
    return -1;
}

// Drops parameters: "text/plain; charset=utf-8" becomes "text/plain". Without a semicolon the
// whole value is kept.
std::string media_type(std::string_view content_type) {
    return std::string(trim_ascii_whitespace(content_type.substr(0, content_type.find(';'))));
}

// Sends a request and, on the first 401 of the operation, asks the credential helpers and sends it
// again. The body is shared rather than consumed, so the second attempt can post the same bytes.
// The caller holds the transport's mutex, since this changes the state.
Expected<std::unique_ptr<HttpResponse>, std::string> send_request(const HttpClient& client, OperationState& state,
                                                                  RequestKind kind, const std::string& service,
                                                                  std::shared_ptr<const std::string> body) {
    const bool listing = kind == RequestKind::Listing;
    // For base path /org/repo.git and git-upload-pack, a listing asks for /org/repo.git/info/refs
    // with the query service=git-upload-pack, and a service request posts to
    // /org/repo.git/git-upload-pack.
    const std::string path = state.base_path + "/" + (listing ? std::string("info/refs") : service);
    const auto url = url_with_path_and_query(state.base_url, path, listing ? "service=" + service : "");
    if (!url) return unexpected(std::string("invalid Git HTTP URL"));
    const std::string expected_type = "application/x-" + service + (listing ? "-advertisement" : "-result");

    for (;;) {
        // Recomputed on each pass, so time spent on the first attempt and on the helpers reduces
        // what is left for the retry.
        const auto now = Clock::now();
        if (now >= state.deadline) return unexpected(std::string("Git HTTP operation timed out"));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(state.deadline - now);

        HttpRequest request;
        request.url = *url;
        request.post = !listing;
        request.accept = expected_type;
        if (!listing) {
            request.content_type = "application/x-" + service + "-request";
            request.body = body;
        }
        if (state.credentials) request.basic_auth.emplace(state.credentials->username, state.credentials->password);
        // The request limit applies until less than that remains: with 180 s for the operation and
        // 60 s per request, a request started after 150 s gets 30 s.
        request.timeout = std::min(left, http_limits().request);

        auto sent = client.send(request);
        // Wipes this request's copy of the password before any result is examined, so the error
        // returns below are covered too.
        if (request.basic_auth) OPENSSL_cleanse(request.basic_auth->second.data(), request.basic_auth->second.size());
        if (!sent) {
            switch (sent.error()) {
                case HttpFailure::CertificateVerification:
                    return unexpected(std::string("Git HTTPS certificate verification failed"));
                case HttpFailure::TimedOut: return unexpected(std::string("Git HTTP request timed out"));
                case HttpFailure::Other: return unexpected(std::string("Git HTTP request failed"));
            }
        }
        std::unique_ptr<HttpResponse> response = std::move(*sent);
        const long status = response->status();
        if (status == 401) {
            if (state.auth_retried)
                return unexpected(std::string("authentication failed: Git server rejected the supplied credentials"));
            // Set before the helpers run, so a failure in this step also uses up the single retry.
            state.auth_retried = true;
            if (!offers_basic_auth(response->www_authenticate()))
                return unexpected(std::string("Git server did not offer supported HTTP Basic authentication"));
            // Ends the rejected transfer first, so it is not kept open while the helpers run.
            response.reset();
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(state.deadline - Clock::now());
            auto filled = fill_credentials(state.scope, std::min(http_limits().credentials, remaining));
            if (!filled) return unexpected(filled.error());
            state.credentials = std::move(*filled);
            continue;
        }
        if (status < 200 || status > 299)
            return unexpected("Git HTTP server returned status " + std::to_string(status));
        // A server that speaks only the plain file protocol, or a login page sent with status 200,
        // is stopped here before its body reaches the protocol parser.
        if (!iequals_ascii(media_type(response->content_type()), expected_type))
            return unexpected(std::string("Git server did not return the expected smart HTTP content type"));
        return response;
    }
}

// Creates the operation state on the first action of a fetch or push.
Expected<std::unique_ptr<OperationState>, std::string> start_operation(const HttpSubtransport& t,
                                                                     const std::string& url) {
    const auto parts = parse_url(url);
    if (!parts) return unexpected(std::string("invalid Git HTTP URL"));
    if ((parts->scheme != "http" && parts->scheme != "https") || parts->host.empty() || parts->has_query ||
        parts->has_fragment || parts->has_password)
        return unexpected(std::string("Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"));
    // The scope must have been prepared for exactly this URL string; the comparison does not
    // normalize anything.
    const CredentialScope* scope = nullptr;
    for (const auto& s : t.scopes)
        if (s.url == url) { scope = &s; break; }
    if (!scope) return unexpected(std::string("Git HTTP remote has no matching credential scope"));
    // Requests go to a URL without the user name; credentials travel only in the Authorization
    // header.
    auto base = url_without_user(url);
    if (!base) return unexpected(std::string("invalid Git HTTP username"));
    const auto base_parts = parse_url(*base);
    if (!base_parts) return unexpected(std::string("invalid Git HTTP URL"));

    auto state = std::make_unique<OperationState>();
    state->url = url;
    state->base_url = *base;
    // Trailing slashes are removed because send_request adds its own: /org/repo.git/ becomes
    // /org/repo.git, and a path of just / becomes empty.
    state->base_path = base_parts->path;
    while (!state->base_path.empty() && state->base_path.back() == '/') state->base_path.pop_back();
    state->scope = *scope;
    const auto now = Clock::now();
    const auto budget = std::chrono::duration_cast<Clock::duration>(http_limits().operation);
    // Compares against the maximum minus the budget, because adding first could overflow the
    // clock's range.
    if (now > Clock::time_point::max() - budget)
        return unexpected(std::string("Git HTTP deadline exceeds the clock range"));
    state->deadline = now + budget;
    return state;
}

// On a service stream the first read sends the request, as that is when libgit2 has finished
// writing. Later reads only continue the response and do not take the lock. bytes_read stays 0 on
// every failure.
int stream_read(git_smart_subtransport_stream* s, char* buffer, size_t size, size_t* bytes_read) {
    auto* stream = reinterpret_cast<HttpStream*>(s);
    *bytes_read = 0;
    if (size == 0) return 0;
    if (!stream->response) {
        HttpSubtransport& t = *stream->transport;
        std::lock_guard lock(t.mutex);
        if (!t.state) return fail("Git HTTP response missing");
        // The upload moves into a shared immutable string, so that a retry after a 401 and the
        // response can both refer to it without copying.
        auto body = std::make_shared<const std::string>(std::move(stream->upload));
        stream->upload.clear();
        // From here on stream_write refuses data, since the body has already been handed over.
        stream->sent = true;
        auto response = send_request(t.client, *t.state, RequestKind::Service, stream->service, std::move(body));
        if (!response) return fail(response.error());
        stream->response = std::move(*response);
        if (!stream->response) return fail("Git HTTP response missing");
    }
    auto n = stream->response->read(buffer, size);
    if (!n) {
        if (n.error() == HttpFailure::TimedOut) return fail("Git HTTP request timed out");
        return fail("Git HTTP response read failed");
    }
    if (stream->bytes_read > std::numeric_limits<std::uint64_t>::max() - *n) return fail("Git HTTP response too large");
    stream->bytes_read += *n;
    // The total is checked after adding the new bytes: exactly the limit passes, and one byte more
    // fails without reporting the chunk to libgit2.
    if (stream->bytes_read > http_limits().max_download) return fail("Git HTTP response exceeds 2 GiB");
    // libgit2 keeps every advertised reference in memory.
    if (stream->kind == RequestKind::Listing && stream->bytes_read > http_limits().max_advertisement)
        return fail("Git reference advertisement exceeds 64 MiB");
    *bytes_read = *n;
    return 0;
}

// Only buffers; nothing is sent until the first read. A listing stream has been sent before
// libgit2 receives it, so writes to it fail.
int stream_write(git_smart_subtransport_stream* s, const char* buffer, size_t len) {
    auto* stream = reinterpret_cast<HttpStream*>(s);
    if (stream->sent || stream->response) return fail("Git HTTP request already sent");
    // Written as a subtraction so the sum cannot wrap; the first test keeps max_upload - len from
    // going below zero. With 268435000 bytes buffered, 456 more are accepted and 500 are refused.
    if (len > http_limits().max_upload || stream->upload.size() > http_limits().max_upload - len)
        return fail("Git HTTP upload exceeds 256 MiB");
    stream->upload.append(buffer, len);
    return 0;
}

void stream_free(git_smart_subtransport_stream* s) { delete reinterpret_cast<HttpStream*>(s); }

int subtransport_action(git_smart_subtransport_stream** out, git_smart_subtransport* sub, const char* url,
                        git_smart_service_t action) {
    *out = nullptr;
    auto* t = reinterpret_cast<HttpSubtransport*>(sub);
    const std::string address = url ? url : "";
    std::lock_guard lock(t->mutex);
    // The first action fixes the URL and starts the clock. Later actions must name the same URL,
    // because the stored scope and credentials belong to it.
    if (!t->state) {
        auto state = start_operation(*t, address);
        if (!state) return fail(state.error());
        t->state = std::move(*state);
    } else if (t->state->url != address) {
        return fail("Git HTTP remote changed during an operation");
    }

    // Held by unique_ptr until the end, so each error return below frees the stream. Allocation
    // failure becomes an error code, as the caller is C code.
    auto stream = std::unique_ptr<HttpStream>(new (std::nothrow) HttpStream());
    if (!stream) return fail("Git HTTP request failed");
    stream->parent.subtransport = sub;
    stream->parent.read = stream_read;
    stream->parent.write = stream_write;
    stream->parent.free = stream_free;
    stream->transport = t;
    switch (action) {
        case GIT_SERVICE_UPLOADPACK_LS: stream->kind = RequestKind::Listing; stream->service = "git-upload-pack"; break;
        case GIT_SERVICE_UPLOADPACK: stream->kind = RequestKind::Service; stream->service = "git-upload-pack"; break;
        case GIT_SERVICE_RECEIVEPACK_LS: stream->kind = RequestKind::Listing; stream->service = "git-receive-pack"; break;
        case GIT_SERVICE_RECEIVEPACK: stream->kind = RequestKind::Service; stream->service = "git-receive-pack"; break;
        default: return fail("Git HTTP request failed");
    }
    // A listing has no request body, so it is sent here and a connection or login error appears at
    // once. A service stream has to wait for its data.
    if (stream->kind == RequestKind::Listing) {
        auto response = send_request(t->client, *t->state, RequestKind::Listing, stream->service, nullptr);
        if (!response) return fail(response.error());
        stream->response = std::move(*response);
        stream->sent = true;
    }
    *out = &stream.release()->parent;
    return 0;
}

// Leaves the state in place; the deadline and credentials last until subtransport_free.
int subtransport_close(git_smart_subtransport*) { return 0; }

void subtransport_free(git_smart_subtransport* sub) { delete reinterpret_cast<HttpSubtransport*>(sub); }

}  // namespace

// Takes over the client and scopes. On success libgit2 owns the object and releases it through
// parent.free; on failure *out stays null.
int create_http_subtransport(git_smart_subtransport** out, git_transport* owner, HttpClient client,
                             std::vector<CredentialScope> scopes) {
    *out = nullptr;
    auto* t = new (std::nothrow) HttpSubtransport(std::move(client), std::move(scopes));
    if (!t) return fail("Git HTTP request failed");
    t->owner = owner;
    t->parent.action = subtransport_action;
    t->parent.close = subtransport_close;
    t->parent.free = subtransport_free;
    *out = &t->parent;
    return 0;
}

}  // namespace git_client
