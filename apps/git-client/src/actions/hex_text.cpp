/*
 * Writes each byte as two digits, high half first.
 */
#include "actions/hex_text.hpp"

namespace git_client {

std::string hex_text(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    // Unsigned, so byte 0xc3 gives indexes 12 and 3, not a negative one.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    }
    return out;
}

}  // namespace git_client
