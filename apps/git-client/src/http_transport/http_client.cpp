/*
 * Performs HTTP requests over libcurl's multi interface and lets the caller pull the body in
 * pieces. build_http_client turns the configuration into a client with optional extra CA
 * certificates; send() sets up an Impl, drives the transfer until the final headers are in and
 * wraps it in an HttpResponse. read() serves buffered bytes and drives the same transfer on when
 * the buffer is empty. The curl callbacks fill the Impl, and the transfer moves only while send()
 * or read() is running.
 */
#include "http_transport/http_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "http_transport/http_limits.hpp"
#include "http_transport/text_checks.hpp"
#include "repository/git_handles.hpp"

namespace git_client {

// Owns one reference to each certificate. Copying is deleted because two owners would free the
// same X509 twice; the client and its responses share one instance through a shared_ptr instead.
struct CaCertificates {
    std::vector<X509*> certs;
    CaCertificates() = default;
    CaCertificates(const CaCertificates&) = delete;
    CaCertificates& operator=(const CaCertificates&) = delete;
    ~CaCertificates() {
        for (X509* c : certs) X509_free(c);
    }
};

namespace {

constexpr std::size_t kMaxBundleBytes = 4194304;
// Body bytes held back before the transfer is paused until the reader catches up.
constexpr std::size_t kMaxPendingBody = 1 << 20;
constexpr const char* kUserAgent = "git/vesk";

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Closes the descriptor on every return path of load_ca_bundle. A negative value from a failed
// open is held but not closed.
class FileFd {
public:
    explicit FileFd(int fd) : fd_(fd) {}
    ~FileFd() { if (fd_ >= 0) ::close(fd_); }
    FileFd(const FileFd&) = delete;
    FileFd& operator=(const FileFd&) = delete;
    int get() const { return fd_; }
private:
    int fd_;
};

// Reads the whole file into memory within a size limit, then parses PEM blocks until none are
// left. One broken certificate block rejects the whole bundle rather than being skipped.
Expected<std::shared_ptr<const CaCertificates>, std::string> load_ca_bundle(const std::string& path) {
    auto fail = [](const char* text) { return unexpected(std::string(text)); };
    // Non-blocking, so that a FIFO or device cannot hold the open; only a
    // regular file is read.
    FileFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return fail("could not open Git HTTPS CA bundle");
    struct stat st {};
    // Inspects the descriptor already open, not the path, so the file that is checked is the file
    // that is read.
    if (::fstat(fd.get(), &st) != 0) return fail("could not inspect Git HTTPS CA bundle");
    if (!S_ISREG(st.st_mode)) return fail("Git HTTPS CA bundle must be a regular file");
    std::string bytes;
    char buf[65536];
    while (bytes.size() <= kMaxBundleBytes) {
        // Allows one byte past the limit so that an oversized file can be told from one of exactly
        // 4194304 bytes. After 64 full reads the size is 4194304 and want is 1: end of file
        // accepts the bundle, one more byte makes it 4194305 and it is refused.
        const std::size_t want = std::min(sizeof buf, kMaxBundleBytes + 1 - bytes.size());
        const ssize_t n = ::read(fd.get(), buf, want);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            return fail("could not read Git HTTPS CA bundle");
        }
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
    }
    if (bytes.size() > kMaxBundleBytes) return fail("Git HTTPS CA bundle exceeds 4 MiB");

    auto roots = std::make_shared<CaCertificates>();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
    if (!bio) return fail("invalid Git HTTPS CA bundle");
    // OpenSSL's error queue is per thread and may hold entries from earlier work; the loop below
    // decides on the last entry, so it starts from an empty queue.
    ERR_clear_error();
    for (;;) {
        X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (cert) {
            roots->certs.push_back(cert);
            continue;
        }
        // Has to be read before the queue is cleared, as it alone tells the end of the input from
        // a damaged block.
        const unsigned long err = ERR_peek_last_error();
        ERR_clear_error();
        // Running out of PEM blocks is the normal end; anything else is a broken block.
        if (ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE) break;
        return fail("invalid Git HTTPS CA bundle");
    }
    if (roots->certs.empty()) return fail("Git HTTPS CA bundle contains no certificates");
    return std::shared_ptr<const CaCertificates>(std::move(roots));
}

// Adds the extra anchors to the store that already holds the system roots.
CURLcode add_extra_roots(CURL*, void* ssl_ctx, void* param) {
    // Matches the pointer that send() passes as CURLOPT_SSL_CTX_DATA. The store takes its own
    // reference to each certificate, so the bundle keeps ownership of its own.
    const auto* roots = static_cast<const CaCertificates*>(param);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (!store) return CURLE_SSL_CERTPROBLEM;
    for (X509* cert : roots->certs) X509_STORE_add_cert(store, cert);  // a duplicate is fine
    ERR_clear_error();
    return CURLE_OK;
}

// Initializes curl once per process and remembers the outcome, so a failure is not retried.
// call_once also makes concurrent first callers wait for the result.
bool curl_ready() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        // The extra trust anchors go into an OpenSSL store: the TLS backend must be OpenSSL.
        ok = info && (info->features & CURL_VERSION_SSL) && info->ssl_version &&
             std::strncmp(info->ssl_version, "OpenSSL", 7) == 0;
    });
    return ok;
}

std::string base64(std::string_view in) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends. Five input bytes give 4 * 2 + 1 = 9, and the resize to the returned 8 drops the
    // NUL.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    out.resize(std::size_t(n));
    return out;
}

// Keeps apart only the failures that callers report with their own message; the rest become Other.
HttpFailure classify(CURLcode code) {
    if (code == CURLE_PEER_FAILED_VERIFICATION) return HttpFailure::CertificateVerification;
    if (code == CURLE_OPERATION_TIMEDOUT) return HttpFailure::TimedOut;
    return HttpFailure::Other;
}

}  // namespace

// State of one transfer, shared between the curl callbacks and HttpResponse. curl holds raw
// pointers to this object, the header list, the body and the certificates, so all of them live
// here until the easy handle is gone.
struct HttpResponse::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string auth_header;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const CaCertificates> roots;

    // Unread body bytes are pending from pending_off to the end. Reading only advances the offset;
    // the string is emptied once everything in it has been consumed.
    std::string pending;
    std::size_t pending_off = 0;
    bool paused = false;
    bool added = false;
    bool done = false;
    CURLcode result = CURLE_OK;

    bool headers_done = false;
    long status = 0;
    std::string content_type;
    std::vector<std::string> www_authenticate;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The easy handle leaves the multi handle before either is cleaned up, and the header list is
    // freed after the easy handle that refers to it. The body and certificates are released later
    // still, as members.
    ~Impl() {
        if (added) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
        if (!auth_header.empty()) OPENSSL_cleanse(auth_header.data(), auth_header.size());
    }

    std::size_t available() const { return pending.size() - pending_off; }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const std::size_t n = size * count;
        // The check comes before the append, so the buffer may pass the limit by part of one
        // chunk. On a pause curl keeps this chunk and delivers it again after read() resumes the
        // transfer, so nothing is lost.
        if (self->available() >= kMaxPendingBody) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->pending.append(data, n);
        return n;
    }

    // curl calls this once per header line, including the status line and the blank line that
    // closes a header block. Returning anything other than n would abort the transfer.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const std::size_t n = size * count;
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new response (after an interim 1xx): forget the previous headers.
            self->content_type.clear();
            self->www_authenticate.clear();
            const auto sp = line.find(' ');
            // Takes the three characters after the first space: "HTTP/1.1 200 OK" gives 200, and
            // "HTTP/2 401" gives 401. A line without a space gives 0.
            self->status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
            return n;
        }
        const std::string_view trimmed = trim_ascii_whitespace(line);
        if (trimmed.empty()) {
            // The blank line after an interim response such as 100 does not count, so send() keeps
            // waiting for the final headers.
            if (self->status >= 200) self->headers_done = true;
            return n;
        }
        const auto colon = trimmed.find(':');
        if (colon == std::string_view::npos) return n;
        const std::string_view name = trimmed.substr(0, colon);
        const std::string_view value = trim_ascii_whitespace(trimmed.substr(colon + 1));
        // A repeated Content-Type replaces the earlier value, while WWW-Authenticate values are
        // collected, since a server may send one header per scheme.
        if (iequals_ascii(name, "Content-Type")) self->content_type = std::string(value);
        else if (iequals_ascii(name, "WWW-Authenticate")) self->www_authenticate.emplace_back(value);
        return n;
    }

    // Moves the transfer on until `ready` holds or it ends.
    template <typename Ready>
    void drive(Ready ready) {
        // The condition is tested first, so nothing runs when it already holds or the transfer has
        // ended. The callbacks that can make it true run inside curl_multi_perform.
        while (!ready() && !done) {
            int running = 0;
            const CURLMcode mc = curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    done = true;
                    result = msg->data.result;
                }
            }
            // A failure of the multi handle itself yields no completion message, so the transfer
            // is ended here; otherwise the loop would not finish.
            if (mc != CURLM_OK && !done) {
                done = true;
                result = CURLE_FAILED_INIT;
            }
            // Tested again before waiting, so data that has just arrived is not held up by the
            // poll. The poll returns on socket activity or after at most one second.
            if (ready() || done) break;
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
};

HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
HttpResponse::~HttpResponse() = default;
long HttpResponse::status() const { return impl_->status; }
const std::string& HttpResponse::content_type() const { return impl_->content_type; }
const std::vector<std::string>& HttpResponse::www_authenticate() const { return impl_->www_authenticate; }

// Hands out buffered bytes first and touches the network only when there are none. It may return
// fewer bytes than asked for; 0 means the end of the body, or that size was 0.
Expected<std::size_t, HttpFailure> HttpResponse::read(char* buffer, std::size_t size) {
    Impl& s = *impl_;
    if (size == 0) return std::size_t{0};
    if (s.available() == 0) {
        s.pending.clear();
        s.pending_off = 0;
        if (s.paused) {
            // Reset before resuming, because curl_easy_pause may call on_body at once, and that
            // call may pause the transfer again.
            s.paused = false;
            curl_easy_pause(s.easy, CURLPAUSE_CONT);
        }
        s.drive([&] { return s.available() > 0; });
    }
    if (s.available() == 0) {
        // Bytes received before a failure have been delivered by now, so the error shows up only
        // after the last of them.
        if (s.result != CURLE_OK) return unexpected(classify(s.result));
        return std::size_t{0};
    }
    const std::size_t n = std::min(size, s.available());
    std::memcpy(buffer, s.pending.data() + s.pending_off, n);
    s.pending_off += n;
    return n;
}

HttpClient::HttpClient(std::shared_ptr<const CaCertificates> extra_roots, std::chrono::milliseconds connect_timeout)
    : extra_roots_(std::move(extra_roots)), connect_timeout_(connect_timeout) {}

// Returns as soon as the final headers are in, whatever the status; a 401 or 500 is a response,
// not a failure. The body is left to read(). On an early return the Impl destructor releases what
// was set up so far.
Expected<std::unique_ptr<HttpResponse>, HttpFailure> HttpClient::send(const HttpRequest& request) const {
    auto s = std::make_unique<HttpResponse::Impl>();
    s->multi = curl_multi_init();
    s->easy = curl_easy_init();
    if (!s->multi || !s->easy) return unexpected(HttpFailure::Other);
    // curl does not copy the POST data or the certificate pointer, so the response shares
    // ownership of both for as long as the transfer may use them.
    s->body = request.body;
    s->roots = extra_roots_;

    auto add_header = [&](const std::string& h) {
        // On failure curl_slist_append returns null and leaves the old list intact, so the list is
        // replaced only on success and can still be freed.
        curl_slist* next = curl_slist_append(s->headers, h.c_str());
        if (next) s->headers = next;
        return next != nullptr;
    };
    bool ok = add_header("Accept: " + request.accept);
    if (request.post) {
        ok = ok && add_header("Content-Type: " + request.content_type);
        ok = ok && add_header("Expect:");  // no 100-continue round trip
    }
    if (request.basic_auth) {
        std::string pair = request.basic_auth->first + ":" + request.basic_auth->second;
        s->auth_header = "Authorization: Basic " + base64(pair);
        OPENSSL_cleanse(pair.data(), pair.size());
        ok = ok && add_header(s->auth_header);
    }
    if (!ok) return unexpected(HttpFailure::Other);

    CURL* e = s->easy;
    // curl reads a timeout of 0 as no limit, so a remaining time that rounds down to 0 ms becomes
    // 1 ms. The limit covers the entire transfer, including later body reads.
    const long timeout_ms = std::max<long>(1, long(request.timeout.count()));
    // With redirects off, a 3xx answer reaches the caller as an ordinary status. The callbacks are
    // given the Impl's address, which stays the same when the unique_ptr is moved into the
    // response.
    ok = curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(connect_timeout_.count())) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HTTPHEADER, s->headers) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Impl::on_body) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Impl::on_header) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_HEADERDATA, s.get()) == CURLE_OK;
    // Without extra certificates no hook is installed and curl's default trust store is used
    // alone.
    if (ok && extra_roots_) {
        ok = curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_extra_roots) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, const_cast<CaCertificates*>(extra_roots_.get())) == CURLE_OK;
    }
    if (ok && request.post) {
        static const std::string empty;
        // The explicit size lets the body contain NUL bytes. A missing body is sent as an empty
        // POST, using a static string so that the pointer outlives this call.
        const std::string& body = request.body ? *request.body : empty;
        ok = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) == CURLE_OK &&
             curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
    }
    if (!ok || curl_multi_add_handle(s->multi, e) != CURLM_OK) return unexpected(HttpFailure::Other);
    // Set only after the handle was added, since the destructor uses it to decide whether to
    // remove the handle.
    s->added = true;

    HttpResponse::Impl& state = *s;
    state.drive([&] { return state.headers_done; });
    // The transfer ended without final headers. If curl still reported success, this counts as an
    // empty reply and becomes Other. A failure after the headers is reported by read() instead.
    if (!state.headers_done) return unexpected(classify(state.result == CURLE_OK ? CURLE_GOT_NOTHING : state.result));
    return std::make_unique<HttpResponse>(std::move(s));
}

// Refuses configurations it cannot honour instead of ignoring them, and returns the reason as
// text.
Expected<HttpClient, std::string> build_http_client(const git_config* config) {
    int verify = 1;
    // A lookup that fails leaves verification on; only a value that reads as false is refused.
    if (git_config_get_bool(&verify, config, "http.sslVerify") == 0) {
        if (!verify) return unexpected(std::string("disabling Git HTTPS certificate verification is not supported"));
    } else {
        git_error_clear();
    }

    std::shared_ptr<const CaCertificates> roots;
    GitBuf path;
    const int rc = git_config_get_path(&path.buf, config, "http.sslCAInfo");
    // An unset path is normal and leaves roots null; any other error means the setting exists but
    // cannot be used.
    if (rc == GIT_ENOTFOUND) {
        git_error_clear();
    } else if (rc != 0) {
        git_error_clear();
        return unexpected(std::string("invalid Git HTTPS CA bundle configuration"));
    } else {
        auto loaded = load_ca_bundle(path.str());
        if (!loaded) return unexpected(loaded.error());
        roots = std::move(*loaded);
    }
    if (!curl_ready()) return unexpected(std::string("could not initialize the Git TLS client"));
    return HttpClient(std::move(roots), http_limits().connect);
}

}  // namespace git_client
