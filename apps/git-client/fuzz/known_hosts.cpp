// Any text as a known_hosts file: a decision or an error, never a crash.
#include <libssh/libssh.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ssh_transport/host_key_trust.hpp"

namespace {

ssh_key server_key() {
    static ssh_key key = [] {
        ssh_key k = nullptr;
        ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &k);
        return k;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto port = static_cast<std::uint16_t>(data[0] % 2 ? 22 : 2222);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)git_client::check_host_key_text(text, "h", port, server_key());
    (void)git_client::parse_public_key_base64(text);
    return 0;
}
