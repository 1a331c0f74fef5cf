// WWW-Authenticate parsing takes any header value without crashing, and a
// value that splits into schemes always yields non-empty ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "http_transport/http_challenge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& scheme : git_client::challenge_schemes(text))
        if (scheme.empty()) std::abort();
    // Several header values: split the input at NUL bytes.
    std::vector<std::string> values;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
            values.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    (void)git_client::offers_basic_auth(values);
    return 0;
}
