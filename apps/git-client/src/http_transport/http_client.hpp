#pragma once
// The blocking HTTP client of the smart HTTP transport: libcurl with OpenSSL,
// certificate verification always on, extra trust anchors from
// `http.sslCAInfo`, no redirects, responses streamed as they arrive.
#include <git2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "repository/expected.hpp"

namespace git_client {

struct CaCertificates;  // parsed trust anchors (OpenSSL)

struct HttpRequest {
    std::string url;
    bool post = false;
    std::string accept;
    std::string content_type;                      // POST only
    std::shared_ptr<const std::string> body;       // POST only; kept alive by the response
    std::optional<std::pair<std::string, std::string>> basic_auth;
    std::chrono::milliseconds timeout{60'000};
};

enum class HttpFailure { CertificateVerification, TimedOut, Other };

// A response whose headers have arrived; the body is read on demand.
class HttpResponse {
public:
    struct Impl;
    explicit HttpResponse(std::unique_ptr<Impl> impl);
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    long status() const;
    // The Content-Type header's value (empty when absent).
    const std::string& content_type() const;
    const std::vector<std::string>& www_authenticate() const;
    // Reads up to `size` body bytes; 0 at the end of the body.
    Expected<std::size_t, HttpFailure> read(char* buffer, std::size_t size);

private:
    std::unique_ptr<Impl> impl_;
};

class HttpClient {
public:
    HttpClient(std::shared_ptr<const CaCertificates> extra_roots, std::chrono::milliseconds connect_timeout);
    // Sends the request and waits for the response headers.
    Expected<std::unique_ptr<HttpResponse>, HttpFailure> send(const HttpRequest& request) const;

private:
    std::shared_ptr<const CaCertificates> extra_roots_;
    std::chrono::milliseconds connect_timeout_;
};

// Builds the client from the repository configuration (`http.sslVerify`,
// `http.sslCAInfo`).
Expected<HttpClient, std::string> build_http_client(const git_config* config);

}  // namespace git_client
