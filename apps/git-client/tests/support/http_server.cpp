/*
 * Answers HTTP/1.1 over loopback with one thread and one request per connection. The acceptor
 * polls the listening socket and a wake pipe, registers each accepted descriptor and starts a
 * worker, which reads the request, records it, checks the credentials and then answers from the
 * script or relays a CGI child. The mutex guards the stop flag, the descriptor and worker lists
 * and the recorded requests. Shutdown must set the flag and shut the sockets down first, then join
 * the acceptor, and only then the workers, because the acceptor is what adds workers.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {

// Held by unique_ptr, so a constructor that throws after creating the context still frees it;
// SSL_CTX_free accepts null.
struct HttpServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

namespace {

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative char values, which bytes above 127 have
    // where char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Text of nothing but whitespace gives an empty string. Once a first kept character is found, the
// search for the last one cannot fail.
std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string base64(const std::string& in) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. For 5 bytes that is 4 * 2 + 1 = 9; the call returns 8 and the
    // resize drops the NUL.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    out.resize(std::size_t(n));
    return out;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        // Also covers 500, which is sent as "500 Status"; clients act on the number, not on the
        // text.
        default: return "Status";
    }
}

// One client connection, plain or TLS. Reads and writes block; the server
// unblocks them on shutdown by shutting the socket down.
class Conn {
public:
    Conn(int fd, SSL_CTX* ctx) : fd_(fd) {
        if (ctx) {
            ssl_ = SSL_new(ctx);
            // The handshake blocks in the worker thread, not in the acceptor. SSL_set_fd leaves
            // ownership of the descriptor with the caller, so SSL_free does not close it and
            // serve() does.
            if (!ssl_ || SSL_set_fd(ssl_, fd) != 1 || SSL_accept(ssl_) != 1) ok_ = false;
        }
    }
    ~Conn() {
        if (ssl_) {
            // Sends close_notify so that the client sees an orderly end instead of a truncated
            // stream; this is valid only after a completed handshake.
            if (ok_) SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        ERR_clear_error();
    }
    bool ok() const { return ok_; }
    // Returns the byte count, 0 for an orderly end and -1 for a failure. A TLS peer that drops the
    // connection without close_notify counts as a failure.
    long read(char* buf, std::size_t n) {
        if (ssl_) {
            const int r = SSL_read(ssl_, buf, int(n));
            return r > 0 ? r : (SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
        for (;;) {
            const ssize_t r = ::recv(fd_, buf, n, 0);
            if (r < 0 && errno == EINTR) continue;
            return long(r);
        }
    }
    bool write_all(const char* data, std::size_t n) {
        while (n > 0) {
            long w;
            if (ssl_) {
                // SSL_write takes an int length, so a large buffer goes out in pieces of at most 1
                // MiB.
                w = SSL_write(ssl_, data, int(std::min<std::size_t>(n, 1 << 20)));
                if (w <= 0) return false;
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of
                // SIGPIPE.
                w = ::send(fd_, data, n, MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return false;
            }
            data += w;
            n -= std::size_t(w);
        }
        return true;
    }
    bool write_all(const std::string& s) { return write_all(s.data(), s.size()); }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool ok_ = true;
};

// Buffered reading of the request head and body.
class Reader {
public:
    explicit Reader(Conn& c) : c_(c) {}
    bool fill() {
        char buf[16384];
        const long r = c_.read(buf, sizeof buf);
        if (r <= 0) return false;
        data_.append(buf, std::size_t(r));
        return true;
    }
    // Takes one line without its LF or CRLF. Bytes after it stay buffered, so body data that
    // arrived together with the head is not lost.
    bool line(std::string& out) {
        for (;;) {
            const auto nl = data_.find('\n', pos_);
            if (nl != std::string::npos) {
                out = data_.substr(pos_, nl - pos_);
                if (!out.empty() && out.back() == '\r') out.pop_back();
                pos_ = nl + 1;
                return true;
            }
            // The limit is tested before each read, so an endless line is refused once more than
            // 65536 unread bytes hold no newline.
            if (data_.size() - pos_ > 65536 || !fill()) return false;
        }
    }
    // Appends to `out`, which lets successive chunks build up one body. If the stream ends early,
    // `out` is left unchanged.
    bool bytes(std::size_t n, std::string& out) {
        while (data_.size() - pos_ < n)
            if (!fill()) return false;
        out.append(data_, pos_, n);
        pos_ += n;
        return true;
    }

private:
    Conn& c_;
    std::string data_;
    // Index of the first unconsumed byte. It never passes data_.size(), so the unsigned
    // subtractions above cannot wrap.
    std::size_t pos_ = 0;
};

bool read_request(Reader& in, SeenRequest& req) {
    std::string line;
    if (!in.line(line)) return false;
    // Splits at the first and the last space: "GET /a?x=1 HTTP/1.1" gives method GET, target
    // /a?x=1, path /a and query x=1. A line with fewer than two spaces is refused.
    const auto sp1 = line.find(' ');
    const auto sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    for (;;) {
        if (!in.line(line)) return false;
        if (line.empty()) break;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Lower-case names make later lookups independent of the client's spelling. A repeated
        // header replaces the earlier value.
        req.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    // operator[] adds an empty entry when the header is absent, and the recorded request then
    // holds it too.
    if (lower(req.headers["transfer-encoding"]) == "chunked") {
        for (;;) {
            if (!in.line(line)) return false;
            // Parsing stops at the first character that is not a hex digit, so a chunk extension
            // is ignored: "1a;x=1" gives 26.
            const std::size_t size = std::stoul(line, nullptr, 16);
            if (size == 0) {
                // Trailer fields after the last chunk are read up to the blank line and dropped.
                while (in.line(line) && !line.empty()) {
                }
                break;
            }
            // The extra line() consumes the line break that follows the data of each chunk.
            if (!in.bytes(size, req.body) || !in.line(line)) return false;
        }
    } else if (req.headers.count("content-length")) {
        if (!in.bytes(std::stoul(req.headers["content-length"]), req.body)) return false;
    }
    return true;
}

// Adds no length itself. Because of "Connection: close", an answer without Content-Length ends
// where the connection does.
std::string head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// Runs git http-backend for one request and relays its answer.
void run_backend(Conn& conn, const SeenRequest& req, const std::filesystem::path& root, const std::string& user) {
    std::vector<std::string> env;
    // Starts from the test process's environment, so the fixed HOME and git settings reach the
    // backend as well.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    auto header = [&](const char* name) {
        auto it = req.headers.find(name);
        return it == req.headers.end() ? std::string() : it->second;
    };
    env.push_back("GIT_PROJECT_ROOT=" + root.string());
    // Without this git http-backend refuses repositories that have no git-daemon-export-ok file.
    env.push_back("GIT_HTTP_EXPORT_ALL=1");
    env.push_back("GATEWAY_INTERFACE=CGI/1.1");
    env.push_back("SERVER_PROTOCOL=HTTP/1.1");
    env.push_back("REMOTE_ADDR=127.0.0.1");
    env.push_back("REQUEST_METHOD=" + req.method);
    env.push_back("PATH_INFO=" + req.path);
    env.push_back("QUERY_STRING=" + req.query);
    env.push_back("CONTENT_TYPE=" + header("content-type"));
    // Uses the decoded size, since a chunked request carries no length of its own.
    env.push_back("CONTENT_LENGTH=" + std::to_string(req.body.size()));
    // By default git http-backend accepts pushes only when a user is named; serve() passes
    // "anonymous" when no authentication is configured.
    env.push_back("REMOTE_USER=" + user);
    if (!header("git-protocol").empty()) env.push_back("HTTP_GIT_PROTOCOL=" + header("git-protocol"));
    std::vector<char*> envp;
    // These pointers refer into the strings of `env`, which must not change until the spawn is
    // done.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps children spawned by other workers from inheriting these ends. An
    // inherited write end would stay open there and hold back end of file here. The dup2 copies in
    // the child do not carry the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char prog[] = "git";
    char sub[] = "http-backend";
    char* argv[] = {prog, sub, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "git", &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop the child's ends, or the read loop below would never see end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        conn.write_all(head(500, {}));
        return;
    }
    // The body goes in from its own thread so that a large answer cannot
    // block the backend while it still expects input.
    std::thread feeder([fd = in_pipe[1], &body = req.body] {
        // `body` is captured by reference, which is valid because the thread is joined before this
        // function returns.
        std::size_t off = 0;
        while (off < body.size()) {
            const ssize_t w = ::write(fd, body.data() + off, body.size() - off);
            if (w < 0 && errno == EINTR) continue;
            // With SIGPIPE ignored, a backend that exits without reading everything makes write
            // fail, and the feeder simply stops.
            if (w <= 0) break;
            off += std::size_t(w);
        }
        ::close(fd);
    });

    std::string buffered;
    char buf[65536];
    bool head_sent = false;
    for (;;) {
        const ssize_t r = ::read(out_pipe[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (head_sent) {
            if (!conn.write_all(buf, std::size_t(r))) break;
            continue;
        }
        // Output is collected only until the blank line that ends the CGI headers; later reads go
        // straight to the client.
        buffered.append(buf, std::size_t(r));
        auto end = buffered.find("\r\n\r\n");
        std::size_t skip = 4;
        if (end == std::string::npos) {
            end = buffered.find("\n\n");
            skip = 2;
        }
        if (end == std::string::npos) continue;
        // A CGI answer without a Status header means success.
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::size_t pos = 0;
        while (pos < end) {
            auto nl = buffered.find('\n', pos);
            // With CRLF the newline of the last header lies one past `end`, so it is clamped;
            // trim() removes the leftover carriage returns.
            if (nl == std::string::npos || nl > end) nl = end;
            const std::string line = trim(buffered.substr(pos, nl - pos));
            pos = nl + 1;
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = trim(line.substr(0, colon));
            const std::string value = trim(line.substr(colon + 1));
            // atoi stops after the digits, so "404 Not Found" gives 404. Status is a CGI field and
            // becomes the status line instead of being forwarded.
            if (lower(name) == "status") status = std::atoi(value.c_str());
            else headers.emplace_back(name, value);
        }
        head_sent = true;
        if (!conn.write_all(head(status, headers)) || !conn.write_all(buffered.data() + end + skip, buffered.size() - end - skip))
            break;
    }
    // Closed before the join: when the client has gone early, a backend still writing then gets an
    // error instead of blocking forever, which in turn lets the feeder and waitpid finish.
    close(out_pipe[0]);
    feeder.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Once a head has gone out the status can no longer change, so 500 is sent only when the
    // backend produced no complete header block.
    if (!head_sent) conn.write_all(head(500, {}));
}

}  // namespace

// Ignores SIGPIPE for the whole process, then sets up TLS, the listening socket and the wake pipe.
// The acceptor thread starts last because it uses all of them.
HttpServer::HttpServer(HttpServerOptions options) : options_(std::move(options)) {
    ::signal(SIGPIPE, SIG_IGN);
    if (!options_.tls_cert.empty()) {
        tls_ = std::make_unique<Tls>();
        tls_->ctx = SSL_CTX_new(TLS_server_method());
        if (!tls_->ctx || SSL_CTX_use_certificate_chain_file(tls_->ctx, options_.tls_cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_->ctx, options_.tls_key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("test server: cannot load the TLS certificate");
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("test server: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname reads it back below.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shuts down without closing: blocked reads and writes return, while each worker still
        // closes its own descriptor.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_cv_.notify_all();
    const char byte = 1;
    // Nothing reads this byte, so the pipe stays readable and the poll wakes even if it starts
    // later.
    [[maybe_unused]] ssize_t w = ::write(wake_pipe_[1], &byte, 1);
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        // Workers take the mutex when they finish, so joining them while holding it would
        // deadlock; the list is moved out first.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
}

std::string HttpServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// Returns a copy, so the caller can inspect it while workers keep adding requests.
std::vector<SeenRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the listener, so waiting connections do not delay shutdown.
        if (fds[1].revents) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // One lock covers the stop check and the registration: either the destructor finds this
        // descriptor in the list, or the flag is seen here.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpServer::serve(int fd) {
    {
        // The inner scope ends the Conn before the descriptor is closed, because its destructor
        // may still write the TLS close message.
        Conn conn(fd, tls_ ? tls_->ctx : nullptr);
        SeenRequest req;
        Reader reader(conn);
        if (conn.ok() && read_request(reader, req)) {
            {
                // Recorded before the credential check, so tests also see requests that were
                // answered with 401.
                std::lock_guard lock(mutex_);
                requests_.push_back(req);
            }
            std::string user = "anonymous";
            bool authorised = true;
            if (options_.basic_auth) {
                const std::string expected =
                    "Basic " + base64(options_.basic_auth->first + ":" + options_.basic_auth->second);
                // Compares the whole header value: user "u" with password "p" must send "Basic
                // dTpw".
                authorised = req.headers["authorization"] == expected;
                user = options_.basic_auth->first;
            }
            if (!authorised) {
                conn.write_all(head(401, {{"WWW-Authenticate", "Basic realm=\"git\""}, {"Content-Length", "0"}}));
            } else if (options_.script) {
                CannedResponse r = options_.script(req);
                if (r.stall) {
                    std::unique_lock lock(mutex_);
                    // The predicate covers spurious wakeups and a stop that came before the wait
                    // began.
                    stopped_cv_.wait(lock, [this] { return stopping_; });
                } else {
                    auto headers = r.headers;
                    // A reply with filler gets no Content-Length here, so unless the script
                    // supplies one its end is the closing of the connection.
                    if (!r.filler_bytes) headers.emplace_back("Content-Length", std::to_string(r.body.size()));
                    bool ok = conn.write_all(head(r.status, headers)) && conn.write_all(r.body);
                    std::string filler(65536, 'x');
                    if (!options_.filler_unit.empty()) {
                        // Whole units are added until the buffer reaches 65536 bytes, so the text
                        // continues without a break from one buffer to the next. A unit of 10
                        // bytes gives 65540.
                        filler.clear();
                        while (filler.size() < 65536) filler += options_.filler_unit;
                    }
                    for (std::uint64_t left = r.filler_bytes; ok && left > 0;) {
                        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, filler.size()));
                        ok = conn.write_all(filler.data(), n);
                        left -= n;
                    }
                }
            } else {
                run_backend(conn, req, options_.project_root, user);
            }
        }
    }
    // Removal and close share one lock. Otherwise the destructor could shut down a number that the
    // system has already given to another descriptor.
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
}

}  // namespace test_support
