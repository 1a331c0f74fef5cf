#pragma once
// Texts stored in a declared character encoding (a commit's "encoding"
// header), turned into UTF-8 for display.
#include <string>
#include <string_view>

namespace git_client {

// `bytes` converted from `encoding` to UTF-8. No encoding, UTF-8 itself or an
// encoding the C library does not know leave the bytes as UTF-8; every byte
// sequence that still cannot be read becomes U+FFFD.
std::string decode_text(std::string_view bytes, const char* encoding);

// A tag message without the signature block git appends to signed tags.
std::string_view without_signature(std::string_view message);

}  // namespace git_client
