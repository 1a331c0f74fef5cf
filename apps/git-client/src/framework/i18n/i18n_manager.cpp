/*
 * Parses message sources, chooses the best locale for a request and publishes the result for the
 * whole process. install() does all its parsing and choosing first, then swaps in a finished
 * snapshot under a mutex. Readers take the current snapshot under the same mutex, and lookup()
 * searches it after unlocking, so a later install does not disturb a search in progress. Until an
 * install succeeds, lookups find nothing.
 */
#include "framework/i18n/i18n_manager.hpp"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vesk_ui::i18n {

using git_client::Expected;
using git_client::unexpected;

namespace {

using Messages = std::map<std::string, std::string, std::less<>>;

// Not modified once published: readers share it through a pointer to const and search it without
// the lock.
struct Installed {
    std::string locale;
    Messages active;
    Messages fallback;  // "en-US"
};

std::mutex& install_mutex() {
    static std::mutex m;
    return m;
}
// Returns the shared slot by reference, so hold install_mutex() while reading or replacing it.
std::shared_ptr<const Installed>& installed() {
    static std::shared_ptr<const Installed> current;
    return current;
}

// The cast matters because passing a negative char to isalpha is undefined, and bytes of non-ASCII
// text can be negative.
bool is_identifier_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A carriage return is stripped only at the end, which lets sources with CRLF line endings parse.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

I18nError line_error(std::string_view locale, std::size_t line, std::string_view what) {
    return I18nError{"invalid Fluent source for " + std::string(locale) + ", line " + std::to_string(line) +
                     ": " + std::string(what)};
}

std::string lower(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Without a hyphen, find gives npos and the whole tag is kept: "de-AT" and "de" both give "de". An
// underscore does not split, so POSIX names must be converted first.
std::string language_of(std::string_view tag) { return lower(tag.substr(0, tag.find('-'))); }

}  // namespace

Expected<std::map<std::string, std::string>, I18nError> parse_fluent(std::string_view locale,
                                                                     std::string_view source) {
    std::map<std::string, std::string> messages;
    std::size_t line_no = 0;
    while (!source.empty()) {
        ++line_no;
        std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        // A last line without a newline leaves `source` empty, which ends the loop.
        source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);

        std::string_view content = trim_blanks(line);
        if (content.empty() || content.front() == '#') continue;
        // Tests the untrimmed line, after blank lines and comments were skipped, so an indented
        // comment is accepted but an indented message is not.
        if (is_blank(line.front())) {
            return unexpected(line_error(locale, line_no, "indented line outside a message"));
        }
        std::size_t i = 0;
        if (!is_identifier_start(line[0])) {
            return unexpected(line_error(locale, line_no, "expected a message identifier"));
        }
        while (i < line.size() && is_identifier_char(line[i])) ++i;
        std::string id(line.substr(0, i));
        std::string_view rest = trim_blanks(line.substr(i));
        if (rest.empty() || rest.front() != '=') {
            return unexpected(line_error(locale, line_no, "expected `=` after `" + id + "`"));
        }
        // Only the first `=` separates: "a = b = c" gives the text "b = c".
        std::string_view text = trim_blanks(rest.substr(1));
        if (text.empty()) {
            return unexpected(line_error(locale, line_no, "message `" + id + "` has no text"));
        }
        // emplace leaves an existing entry alone and reports false, which is how a duplicate is
        // noticed.
        if (!messages.emplace(id, std::string(text)).second) {
            return unexpected(line_error(locale, line_no, "message `" + id + "` is defined twice"));
        }
    }
    return messages;
}

std::string locale_tag_from_posix(std::string_view posix) {
    // Drops the encoding and modifier before comparing, so "C.UTF-8" becomes "C" and gives
    // "en-US", while "sr_RS@latin" gives "sr-RS".
    std::string_view name = posix.substr(0, posix.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en-US";
    std::string tag;
    for (char c : name) tag += c == '_' ? '-' : c;
    return tag;
}

std::string locale_from_environment() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) return locale_tag_from_posix(value);
    }
    return "en-US";
}

Expected<void, I18nError> I18nManager::install_system(const std::vector<Bundle>& bundles) {
    return install(bundles, locale_from_environment());
}

Expected<void, I18nError> I18nManager::install(const std::vector<Bundle>& bundles,
                                               std::string_view requested_locale) {
    // pick() falls back to index 0, so there must be at least one bundle.
    if (bundles.empty()) return unexpected(I18nError{"no localisation bundles given"});
    std::vector<Messages> parsed;
    for (const Bundle& bundle : bundles) {
        auto messages = parse_fluent(bundle.locale, bundle.source);
        if (!messages) return unexpected(messages.error());
        // Copied into a map with a transparent comparator, so lookup() can search by string_view.
        // One entry is added per bundle, keeping parsed[i] in step with bundles[i].
        parsed.emplace_back(messages->begin(), messages->end());
    }

    // Exact tag first, then the same language ("de-AT" takes "de-DE"), then
    // "en-US", then the first bundle.
    auto pick = [&]() -> std::size_t {
        for (std::size_t i = 0; i < bundles.size(); ++i) {
            if (lower(bundles[i].locale) == lower(requested_locale)) return i;
        }
        for (std::size_t i = 0; i < bundles.size(); ++i) {
            if (language_of(bundles[i].locale) == language_of(requested_locale)) return i;
        }
        for (std::size_t i = 0; i < bundles.size(); ++i) {
            if (bundles[i].locale == "en-US") return i;
        }
        return 0;
    };
    std::size_t chosen = pick();

    auto next = std::make_shared<Installed>();
    next->locale = bundles[chosen].locale;
    // Copied, not moved, because the same messages may also be needed as the fallback below.
    next->active = parsed[chosen];
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        // Without an "en-US" bundle the fallback stays empty, and ids the active locale lacks are
        // not found.
        if (bundles[i].locale == "en-US") next->fallback = parsed[i];
    }
    std::lock_guard lock(install_mutex());
    installed() = std::move(next);
    return {};
}

std::optional<std::string> I18nManager::lookup(std::string_view id) {
    std::shared_ptr<const Installed> current;
    {
        std::lock_guard lock(install_mutex());
        // Copying the pointer keeps this snapshot alive even if another thread installs a new one
        // during the search.
        current = installed();
    }
    if (!current) return std::nullopt;
    if (auto it = current->active.find(id); it != current->active.end()) return it->second;
    if (auto it = current->fallback.find(id); it != current->fallback.end()) return it->second;
    return std::nullopt;
}

std::string I18nManager::active_locale() {
    std::lock_guard lock(install_mutex());
    // One lock covers both reads of the slot, and the string is copied out before it is released.
    return installed() ? installed()->locale : std::string();
}

}  // namespace vesk_ui::i18n
