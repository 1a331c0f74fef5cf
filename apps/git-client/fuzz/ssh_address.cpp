// Any text as an SSH remote address: parsed or refused, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transport/remote_command.hpp"
#include "transport/ssh_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    git_client::SshUserFallbacks fallbacks;
    if (size % 2) fallbacks.env_user = "fuzz";
    auto address = git_client::parse_ssh_address(text, fallbacks);
    if (address) {
        // A parsed address always satisfies the validation rules.
        if (address->host.empty() || address->user.empty() || address->path.empty() ||
            address->path.front() == '-')
            __builtin_trap();
        (void)git_client::remote_command_line(GIT_SERVICE_UPLOADPACK_LS, address->path);
    }
    return 0;
}
