#pragma once
// Time and size limits of the HTTP transport and the credential helpers.
// Fixed in the program; tests may shrink them with ScopedHttpLimits so that
// a stalled server or an oversized answer does not take minutes to show.
#include <chrono>
#include <cstdint>

namespace git_client {

struct HttpLimits {
    std::chrono::milliseconds operation{180'000};   // whole fetch or push
    std::chrono::milliseconds request{60'000};      // one HTTP request
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds credentials{5'000};   // all helpers together
    std::uint64_t max_upload = 268435456;            // 256 MiB
    std::uint64_t max_download = 2147483648;         // 2 GiB
    std::uint64_t max_advertisement = 67108864;      // 64 MiB: the reference listing
    std::size_t max_helper_output = 65536;
};

const HttpLimits& http_limits();

// Replaces the limits for the lifetime of the guard (not thread-safe: set
// before any transfer starts).
class ScopedHttpLimits {
public:
    explicit ScopedHttpLimits(const HttpLimits& limits);
    ~ScopedHttpLimits();
    ScopedHttpLimits(const ScopedHttpLimits&) = delete;
    ScopedHttpLimits& operator=(const ScopedHttpLimits&) = delete;

private:
    HttpLimits previous_;
};

}  // namespace git_client
