#pragma once
// A small HTTP(S) server on 127.0.0.1 for tests and benchmarks. It either
// runs the real `git http-backend` as a CGI program for every request, or
// answers from a script of canned responses. TLS uses OpenSSL with a
// certificate made by make_test_ca(). Optional HTTP Basic authentication.
// Everything it started (threads, connections, CGI children) is stopped and
// reaped on destruction.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct SeenRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct CannedResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool stall = false;                // never answer (until the server stops)
    std::uint64_t filler_bytes = 0;    // then stream this many bytes of 'x' (or of filler_unit)
};

struct HttpServerOptions {
    std::filesystem::path project_root;  // CGI mode: GIT_PROJECT_ROOT
    std::function<CannedResponse(const SeenRequest&)> script;  // scripted mode when set
    std::optional<std::pair<std::string, std::string>> basic_auth;  // user, password
    std::filesystem::path tls_cert;  // PEM chain; TLS when set
    std::filesystem::path tls_key;
    std::string filler_unit;  // scripted filler: this text repeated instead of 'x'
};

class HttpServer {
public:
    explicit HttpServer(HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // "http(s)://127.0.0.1:<port>/" + path
    std::string url(const std::string& path) const;
    std::vector<SeenRequest> requests() const;

private:
    struct Tls;
    void accept_loop();
    void serve(int fd);

    HttpServerOptions options_;
    std::unique_ptr<Tls> tls_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::vector<int> open_fds_;
    std::vector<SeenRequest> requests_;
};

}  // namespace test_support
