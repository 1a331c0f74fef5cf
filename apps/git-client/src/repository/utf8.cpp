#include "repository/utf8.hpp"

#include <cstdint>

namespace git_client {
namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is invalid.
std::size_t valid_sequence(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 == 0xE0) { len = 3; lo = 0xA0; }
    else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
    else if (b0 == 0xED) { len = 3; hi = 0x9F; }
    else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
    else if (b0 == 0xF0) { len = 4; lo = 0x90; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
    else if (b0 == 0xF4) { len = 4; hi = 0x8F; }
    else return 0;
    if (i + len > s.size()) return 0;
    const auto b1 = static_cast<std::uint8_t>(s[i + 1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
}

// Length of the maximal prefix of an invalid sequence (replaced by one U+FFFD).
std::size_t invalid_prefix(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    std::size_t len = 1;
    std::size_t want = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) want = 2;
    else if (b0 == 0xE0) { want = 3; lo = 0xA0; }
    else if (b0 >= 0xE1 && b0 <= 0xEC) want = 3;
    else if (b0 == 0xED) { want = 3; hi = 0x9F; }
    else if (b0 >= 0xEE && b0 <= 0xEF) want = 3;
    else if (b0 == 0xF0) { want = 4; lo = 0x90; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) want = 4;
    else if (b0 == 0xF4) { want = 4; hi = 0x8F; }
    for (std::size_t k = 1; k < want && i + k < s.size(); ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
        ++len;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) { ++i; continue; }
        const std::size_t n = valid_sequence(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = valid_sequence(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_prefix(bytes, i);
        }
    }
    return out;
}

std::optional<std::string> utf8_or_none(const char* bytes) {
    if (bytes == nullptr) return std::nullopt;
    std::string_view view(bytes);
    if (!is_valid_utf8(view)) return std::nullopt;
    return std::string(view);
}

std::string_view trim_ws(std::string_view text) {
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t b = 0, e = text.size();
    while (b < e && is_ws(text[b])) ++b;
    while (e > b && is_ws(text[e - 1])) --e;
    return text.substr(b, e - b);
}

}  // namespace git_client
