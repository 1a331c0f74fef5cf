/*
 * Extracts the authentication schemes from WWW-Authenticate values by scanning each value once for
 * commas outside quotes, then looks for Basic among them without regard to case. For `Basic
 * realm="a, b", Negotiate` the result is Basic and Negotiate.
 */
#include "http_transport/http_challenge.hpp"

#include "http_transport/text_checks.hpp"

namespace git_client {

std::vector<std::string> challenge_schemes(std::string_view value) {
    std::vector<std::string> schemes;
    auto take = [&](std::string_view challenge) {
        challenge = trim_ascii_whitespace(challenge);
        if (challenge.empty()) return;
        const auto end = challenge.find_first_of(" \t\r\n\f\v");
        schemes.emplace_back(challenge.substr(0, end));
    };
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            // Skips the escaped character, so \" inside a quoted string does not end it.
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            take(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last challenge has no comma after it; a value ending in a comma leaves nothing to take
    // here.
    if (start < value.size()) take(value.substr(start));
    return schemes;
}

bool offers_basic_auth(const std::vector<std::string>& header_values) {
    for (const auto& value : header_values)
        for (const auto& scheme : challenge_schemes(value))
            if (iequals_ascii(scheme, "Basic")) return true;
    return false;
}

}  // namespace git_client
