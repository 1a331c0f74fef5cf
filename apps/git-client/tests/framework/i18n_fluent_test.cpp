/*
 * Checks the way from Fluent source text to a message found by its id. parse_fluent yields the
 * messages by id or an error naming the locale and line, the locale functions turn POSIX names and
 * environment variables into tags, and I18nManager picks a bundle by such a tag. The manager is
 * used through static calls, so an install stays in force until the next successful one, and the
 * last test relies on that.
 */
#include <gtest/gtest.h>

#include "framework/i18n/i18n_manager.hpp"
#include "support/scoped_env.hpp"

namespace {

using test_support::ScopedEnv;
using namespace vesk_ui::i18n;

// German leaves out git-remote-busy to exercise the fallback, and its line ends in \r\n, which
// must not show up in the looked-up text.
const std::vector<Bundle> kBundles = {
    {"en-US", "# remote texts\ngit-remote-running = Working with remote…\n\ngit-remote-busy = Wait.\n"},
    {"de-DE", "git-remote-running = Remote-Vorgang läuft…\r\n"},
};

TEST(I18nFluent, ParsesMessagesCommentsAndBlankLines) {
    // Six lines hold three messages. Blanks around a value are trimmed but the two spaces inside
    // it stay, and braces are kept as plain text.
    auto parsed = parse_fluent("en-US", "# c\n\n  \nfirst-id = Hello  world \nsecond_id=X{ y }\nlast = no newline");
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->size(), 3u);
    EXPECT_EQ(parsed->at("first-id"), "Hello  world");
    EXPECT_EQ(parsed->at("second_id"), "X{ y }");
    EXPECT_EQ(parsed->at("last"), "no newline");
}

TEST(I18nFluent, MalformedLinesAreErrorsNamingTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"ok = 1\nno equals sign\n", "line 2"},
        {"ok = 1\n\n= text\n", "line 3"},
        {"1abc = x\n", "line 1"},
        {"id =\n", "line 1"},
        {"a = 1\n  indented = 2\n", "line 2"},
        {"a = 1\na = 2\n", "line 2"},
        {"a b = 1\n", "line 1"},
    };
    for (const auto& [source, line] : cases) {
        auto parsed = parse_fluent("xx-YY", source);
        ASSERT_FALSE(parsed) << source;
        EXPECT_NE(parsed.error().display().find(line), std::string::npos) << parsed.error().display();
        EXPECT_NE(parsed.error().display().find("xx-YY"), std::string::npos) << parsed.error().display();
    }
}

TEST(I18nLocale, PosixNamesBecomeTags) {
    // The encoding and modifier after "." or "@" are dropped and "_" becomes "-"; C and POSIX name
    // no language and give en-US.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de-DE"}, {"de_DE", "de-DE"}, {"en_GB.utf8@euro", "en-GB"},
        {"C", "en-US"},           {"POSIX", "en-US"}, {"C.UTF-8", "en-US"},
        {"fr", "fr"},
    };
    for (const auto& [posix, tag] : cases) EXPECT_EQ(locale_tag_from_posix(posix), tag) << posix;
}

TEST(I18nLocale, EnvironmentPrecedenceIsLcAllThenLcMessagesThenLang) {
    struct Case {
        std::optional<std::string> all, messages, lang;
        const char* expected;
    };
    // An empty variable counts as unset: in the third case both empty ones are passed over and
    // LANG decides.
    const Case cases[] = {
        {"de_DE.UTF-8", "fr_FR", "it_IT", "de-DE"},
        {std::nullopt, "fr_FR.UTF-8", "it_IT", "fr-FR"},
        {"", "", "it_IT.UTF-8", "it-IT"},
        {std::nullopt, std::nullopt, std::nullopt, "en-US"},
    };
    for (const Case& c : cases) {
        ScopedEnv a("LC_ALL", c.all), m("LC_MESSAGES", c.messages), l("LANG", c.lang);
        EXPECT_EQ(locale_from_environment(), c.expected);
    }
}

TEST(I18nManagerTest, InstallChoosesLocaleAndLooksUp) {
    struct Case {
        const char* requested;
        const char* active;
        const char* running;
    };
    // de-AT has no bundle and gets the one sharing its language, de-DE; fr-FR shares none and gets
    // en-US.
    const Case cases[] = {
        {"de-DE", "de-DE", "Remote-Vorgang läuft…"},
        {"de-AT", "de-DE", "Remote-Vorgang läuft…"},
        {"en-US", "en-US", "Working with remote…"},
        {"fr-FR", "en-US", "Working with remote…"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(I18nManager::install(kBundles, c.requested));
        EXPECT_EQ(I18nManager::active_locale(), c.active) << c.requested;
        EXPECT_EQ(I18nManager::lookup("git-remote-running").value_or("<none>"), c.running) << c.requested;
        // German lacks this one: the en-US text stands in.
        EXPECT_EQ(I18nManager::lookup("git-remote-busy").value_or("<none>"), "Wait.");
        EXPECT_FALSE(I18nManager::lookup("no-such-message"));
    }
}

TEST(I18nManagerTest, InstallSystemReadsTheEnvironmentAndFailureKeepsThePreviousInstall) {
    {
        ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt), lang("LANG", "de_DE.UTF-8");
        ASSERT_TRUE(I18nManager::install_system(kBundles));
        EXPECT_EQ(I18nManager::active_locale(), "de-DE");
    }
    std::vector<Bundle> broken = kBundles;
    // The two good bundles come first, so an install that replaced its state while still parsing
    // would lose the German one checked below.
    broken.push_back({"fr-FR", "ok = 1\nbroken line\n"});
    auto failed = I18nManager::install_system(broken);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("fr-FR, line 2"), std::string::npos) << failed.error().display();
    EXPECT_EQ(I18nManager::active_locale(), "de-DE");
    EXPECT_EQ(I18nManager::lookup("git-remote-running").value(), "Remote-Vorgang läuft…");
}

}  // namespace
