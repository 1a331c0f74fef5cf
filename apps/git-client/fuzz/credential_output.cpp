// Helper output parsing takes any bytes without crashing; values it returns
// are valid text without line breaks, and known values are never replaced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http_transport/credential_fill.hpp"
#include "http_transport/helper_command.hpp"
#include "repository/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    git_client::HelperAnswer answer;
    if (git_client::read_helper_answer(text, answer)) {
        for (const auto* v : {&answer.username, &answer.password})
            if (*v && (v->value().find('\n') != std::string::npos || !git_client::is_valid_utf8(**v))) std::abort();
    }
    git_client::HelperAnswer known;
    known.username = "fixed";
    if (git_client::read_helper_answer(text, known) && known.username != "fixed") std::abort();
    // The same bytes as a helper entry: command line building and splitting.
    if (auto cmd = git_client::helper_command(text)) (void)git_client::direct_argv(*cmd);
    return 0;
}
