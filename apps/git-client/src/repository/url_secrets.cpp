#include "repository/url_secrets.hpp"

namespace git_client {
namespace {

constexpr std::string_view kHidden = "\u2022\u2022\u2022";

// Characters that end the authority part of a URL.
bool ends_authority(char c) {
    return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' ||
           c == '\'' || c == '<' || c == '>';
}

}  // namespace

std::string hide_url_secrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t scheme_end = text.find("://", pos);
        if (scheme_end == std::string_view::npos) break;
        const std::size_t start = scheme_end + 3;
        std::size_t end = start;
        while (end < text.size() && !ends_authority(text[end])) ++end;
        // The last '@' of the authority ends the user information.
        const std::size_t at = text.substr(start, end - start).rfind('@');
        out.append(text.substr(pos, start - pos));
        if (at == std::string_view::npos) {
            out.append(text.substr(start, end - start));
        } else {
            const std::string_view userinfo = text.substr(start, at);
            const std::size_t colon = userinfo.find(':');
            if (colon == std::string_view::npos) {
                out.append(userinfo);
            } else {
                out.append(userinfo.substr(0, colon + 1));
                out.append(kHidden);
            }
            out.append(text.substr(start + at, end - start - at));
        }
        pos = end;
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

}  // namespace git_client
