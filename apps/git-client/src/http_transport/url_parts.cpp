/*
 * Takes URLs apart and rebuilds them through libcurl's URL API. Each function given URL text
 * parses it into a handle of its own, freed on return, so calls share no state. Parsing copies the
 * parts into a UrlParts with scheme and host in lower case, so origins built from it can be
 * compared as plain strings. The rebuilding functions change parts on the handle and read the
 * whole URL back from it.
 */
#include "http_transport/url_parts.hpp"

#include <curl/curl.h>

#include <memory>

namespace git_client {
namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

// libcurl allocates the text it hands out, so it must go back through curl_free, which accepts
// null.
struct CurlStr {
    char* p = nullptr;
    ~CurlStr() { curl_free(p); }
};

// Absence and failure both give nullopt, so a caller cannot tell them apart; the returned copy
// does not depend on the handle.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    CurlStr s;
    if (curl_url_get(u, which, &s.p, flags) != CURLUE_OK || !s.p) return std::nullopt;
    return std::string(s.p);
}

UrlPtr parse_handle(const std::string& url) {
    UrlPtr u(curl_url());
    if (!u) return nullptr;
    // Only absolute URLs with a scheme; nothing guessed.
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return nullptr;
    return u;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes become bytes; a '%' without two hex digits stays as is.
std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, the letter A, while a
        // final "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() &&
            hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> whole(CURLU* u) { return part(u, CURLUPART_URL); }

}  // namespace

std::optional<UrlParts> parse_url(const std::string& url) {
    // parse_handle passes c_str(), which a NUL would cut short, so the URL parsed could differ
    // from the URL given.
    if (url.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    UrlPtr u = parse_handle(url);
    if (!u) return std::nullopt;
    UrlParts parts;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    if (!scheme) return std::nullopt;
    parts.scheme = *scheme;
    for (char& c : parts.scheme)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (host) {
        parts.host = *host;
        for (char& c : parts.host)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // An https URL with :443 gives no port here, while :8443 gives "8443".
    parts.port = part(u.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    // Decoded here: libcurl refuses to decode control characters, and such a
    // name must reach the credential checks rather than vanish.
    if (auto user = part(u.get(), CURLUPART_USER)) {
        parts.has_user = true;
        parts.user = percent_decode(*user);
    }
    parts.has_password = part(u.get(), CURLUPART_PASSWORD).has_value();
    parts.has_query = part(u.get(), CURLUPART_QUERY).has_value();
    parts.has_fragment = part(u.get(), CURLUPART_FRAGMENT).has_value();
    parts.path = part(u.get(), CURLUPART_PATH).value_or("/");
    return parts;
}

std::string host_label(const UrlParts& url) {
    return url.port ? url.host + ":" + *url.port : url.host;
}

std::string origin(const UrlParts& url) { return url.scheme + "://" + host_label(url); }

std::optional<std::string> url_without_user(const std::string& url) {
    UrlPtr u = parse_handle(url);
    if (!u) return std::nullopt;
    // A null value clears the part; the password needs its own call, as clearing the user leaves
    // it in place.
    if (curl_url_set(u.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK) return std::nullopt;
    return whole(u.get());
}

std::optional<std::string> url_with_path_and_query(const std::string& url, const std::string& path,
                                                   const std::string& query) {
    UrlPtr u = parse_handle(url);
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_QUERY, query.empty() ? nullptr : query.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return whole(u.get());
}

}  // namespace git_client
