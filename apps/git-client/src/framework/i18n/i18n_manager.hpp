#pragma once
// Localised messages: Fluent sources per locale, one active locale chosen from
// the environment, installed once for the whole process.
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <map>

#include "repository/expected.hpp"

namespace vesk_ui::i18n {

struct Bundle {
    std::string locale;  // BCP 47 tag, "en-US"
    std::string source;  // Fluent text
};

struct I18nError {
    std::string message;
    const std::string& display() const { return message; }
};

// Parses a Fluent source of `id = text` messages, `#` comments and blank
// lines. Anything else is an error naming the locale and the line number.
git_client::Expected<std::map<std::string, std::string>, I18nError> parse_fluent(
    std::string_view locale, std::string_view source);

// The locale tag the environment asks for: the first non-empty of LC_ALL,
// LC_MESSAGES, LANG; "de_DE.UTF-8" gives "de-DE". "C", "POSIX" or nothing
// gives "en-US".
std::string locale_from_environment();
// Same conversion for one POSIX locale name.
std::string locale_tag_from_posix(std::string_view posix);

class I18nManager {
public:
    // Parses every bundle and installs them process-wide with the locale of
    // the environment. On error nothing is installed.
    static git_client::Expected<void, I18nError> install_system(const std::vector<Bundle>& bundles);
    // Same with an explicit requested locale.
    static git_client::Expected<void, I18nError> install(const std::vector<Bundle>& bundles,
                                                         std::string_view requested_locale);
    // The active locale's text for id; when that locale lacks it, the "en-US"
    // text; nothing when neither has it or nothing is installed.
    static std::optional<std::string> lookup(std::string_view id);
    // The active locale ("" before installation).
    static std::string active_locale();
};

}  // namespace vesk_ui::i18n

namespace vesk_ui {
using i18n::I18nError;
using i18n::I18nManager;
}  // namespace vesk_ui
