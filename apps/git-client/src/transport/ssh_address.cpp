/*
 * Turns the text of an SSH remote into user, host, port and path. Text containing "://" goes
 * through libcurl's URL parser, anything else through a hand-written split at the colon, and both
 * yield the same raw address. The last step, shared by both forms, fills in a missing user from
 * the fallbacks and then checks the parts. Only the URL form decodes percent escapes and can set a
 * port; the other takes its path literally and keeps port 22.
 */
#include "transport/ssh_address.hpp"
#include "repository/utf8.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace git_client {
namespace {

struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStrFree {
    void operator()(char* s) const { curl_free(s); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
using CurlStr = std::unique_ptr<char, CurlStrFree>;

// An absent part and a failed lookup both give nullopt. Flags of 0 leave percent escapes as they
// are, so callers decode the parts they need. The text is copied because libcurl's string is freed
// on return.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
    CurlStr owned(raw);
    return std::string(raw);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Expected<std::string, std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') { out.push_back(s[i]); continue; }
        // The length test comes first so that a cut-off escape such as "%4" at the end is refused
        // before its missing digit is read.
        if (i + 2 >= s.size() || hex_value(s[i + 1]) < 0 || hex_value(s[i + 2]) < 0)
            return unexpected(std::string("invalid percent escape in SSH URL"));
        // For "%2F" this is 2 * 16 + 15 = 47, a slash.
        out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
        i += 2;
    }
    // Checked after decoding, since escapes can produce any byte sequence.
    if (!is_valid_utf8(out)) return unexpected(std::string("SSH URL is not UTF-8"));
    return out;
}

std::string strip_brackets(std::string host) {
    if (!host.empty() && host.front() == '[') host.erase(0, 1);
    if (!host.empty() && host.back() == ']') host.pop_back();
    return host;
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, UTF-8 C2 80..C2 9F).
bool has_control_character(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // count as below 0x20.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < s.size()) {
            const auto n = static_cast<unsigned char>(s[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return true;
        }
    }
    return false;
}

// The host as written: the authority after any user info, before any port.
std::string_view written_host(std::string_view text) {
    const size_t start = text.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view authority = text.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last '@' ends the user info, so a user name may itself contain one.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed IPv6 host contains colons, so it is not cut at the first one. A port may remain
    // attached, which does no harm as the caller only tests for emptiness.
    if (!authority.empty() && authority.front() == '[') return authority;
    return authority.substr(0, authority.find(':'));
}

// The part of a URL after "scheme://" up to the path, query or fragment.
bool url_has_path_text(std::string_view text) {
    const size_t start = text.find("://");
    if (start == std::string_view::npos) return false;
    const std::string_view rest = text.substr(start + 3);
    const size_t end = rest.find_first_of("/?#");
    return end != std::string_view::npos && rest[end] == '/';
}

struct RawAddress {
    std::string user;
    std::string host;
    std::uint16_t port = 22;
    std::string path;
};

Expected<RawAddress, std::string> parse_url(std::string_view text) {
    CurlUrl url(curl_url());
    if (!url) return unexpected(std::string("invalid SSH URL"));
    const std::string owned(text);
    // The flags let through schemes libcurl has no handler for, such as git+ssh, and spaces in the
    // URL.
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) !=
        CURLUE_OK)
        return unexpected(std::string("invalid SSH URL"));

    const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    const bool scheme_ok = scheme && (*scheme == "ssh" || *scheme == "git+ssh" ||
                                      *scheme == "ssh+git");
    if (!scheme_ok || url_part(url.get(), CURLUPART_PASSWORD) ||
        url_part(url.get(), CURLUPART_QUERY) || url_part(url.get(), CURLUPART_FRAGMENT))
        return unexpected(std::string("unsupported SSH URL components"));

    // The URL parser would take the path for the host in "ssh:///path".
    auto host = url_part(url.get(), CURLUPART_HOST);
    if (!host || host->empty() || written_host(text).empty()) return unexpected(std::string("SSH URL has no host"));

    RawAddress out;
    out.host = strip_brackets(*host);
    if (auto port = url_part(url.get(), CURLUPART_PORT)) {
        const long value = std::strtol(port->c_str(), nullptr, 10);
        // The range check must precede the cast to 16 bits, which would turn 65558 into 22.
        if (value <= 0 || value > 65535) return unexpected(std::string("invalid SSH URL"));
        out.port = static_cast<std::uint16_t>(value);
    }
    if (auto user = url_part(url.get(), CURLUPART_USER)) {
        auto decoded = percent_decode(*user);
        if (!decoded) return unexpected(decoded.error());
        out.user = std::move(*decoded);
    }
    // The URL parser reports "/" for a URL without any path; that is no path.
    std::string path = url_has_path_text(text) ? url_part(url.get(), CURLUPART_PATH).value_or("")
                                               : std::string();
    // "/~bob/r.git" becomes "~bob/r.git", naming a home directory rather than an entry under the
    // root. This runs before decoding, so a tilde written as an escape keeps its slash.
    if (path.rfind("/~", 0) == 0) path.erase(0, 1);
    auto decoded = percent_decode(path);
    if (!decoded) return unexpected(decoded.error());
    out.path = std::move(*decoded);
    return out;
}

Expected<RawAddress, std::string> parse_scp_like(std::string_view text) {
    size_t separator = std::string_view::npos;
    const size_t bracket = text.find('[');
    if (bracket != std::string_view::npos) {
        // With a bracketed host the separator is the colon after the closing bracket: in
        // "[::1]:repo" the "]:" is found at 4, so the split is at 5 and the host's own colons are
        // passed over.
        const size_t close = text.find("]:", bracket);
        if (close != std::string_view::npos) separator = close + 1;
    } else {
        separator = text.find(':');
    }
    if (separator == std::string_view::npos)
        return unexpected(std::string("SSH remote must have host:path or ssh:// form"));

    const std::string_view authority = text.substr(0, separator);
    const std::string_view path = text.substr(separator + 1);
    RawAddress out;
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out.user = std::string(authority.substr(0, at));
        out.host = std::string(authority.substr(at + 1));
    } else {
        out.host = std::string(authority);
    }
    out.host = strip_brackets(std::move(out.host));
    out.path = std::string(path);
    return out;
}

}  // namespace

SshUserFallbacks user_fallbacks_from_environment(std::optional<std::string> configured) {
    SshUserFallbacks f;
    f.configured = std::move(configured);
    // A variable that is set but empty still counts as present, which matters when the fallbacks
    // are tried.
    if (const char* v = std::getenv("USER")) f.env_user = v;
    if (const char* v = std::getenv("USERNAME")) f.env_username = v;
    return f;
}

Expected<SshAddress, std::string> parse_ssh_address(std::string_view address,
                                                    const SshUserFallbacks& fallbacks) {
    auto raw = address.find("://") != std::string_view::npos ? parse_url(address)
                                                             : parse_scp_like(address);
    if (!raw) return unexpected(raw.error());

    SshAddress out{std::move(raw->user), std::move(raw->host), raw->port, std::move(raw->path)};
    if (out.user.empty()) {
        for (const auto* candidate :
             {&fallbacks.configured, &fallbacks.env_user, &fallbacks.env_username}) {
            // The first candidate that is present wins, even when empty; later ones are then not
            // tried, and the empty user is refused by the final check below.
            if (*candidate) {
                out.user = **candidate;
                break;
            }
        }
        if (out.user.empty() && !fallbacks.configured && !fallbacks.env_user &&
            !fallbacks.env_username)
            return unexpected(std::string("SSH remote needs a username"));
    }
    // A path starting with '-' could be taken for an option by the remote program, and shell
    // quoting would not prevent that. The checks run on decoded text, so a control character
    // written as "%0A" is caught too.
    if (out.host.empty() || out.user.empty() || out.path.empty() || out.path.front() == '-' ||
        has_control_character(out.host) || has_control_character(out.user) ||
        has_control_character(out.path))
        return unexpected(std::string("invalid SSH host, username, or repository path"));
    return out;
}

}  // namespace git_client
