// Palettes, relative ages, the flap's easing and syntax classes.
#include <gtest/gtest.h>

#include <set>

#include "framework/format/relative.hpp"
#include "framework/generation_cache.hpp"
#include "framework/theme.hpp"
#include "framework/widget/code_editor/syntax.hpp"
#include "framework/widget/nav_split.hpp"

namespace {

using namespace vesk_ui;
using tokens::colors::Colors;
using tokens::colors::contrast_ratio;

TEST(Palette, TextRolesMeetAaContrastInBothThemes) {
    for (const Colors& c : {Colors::light(), Colors::dark()}) {
        for (const Color& text : {c.text, c.text_muted, c.text_body, c.text_alt}) {
            EXPECT_GE(contrast_ratio(text, c.background), 4.5);
            EXPECT_GE(contrast_ratio(text, c.surface), 4.5);
        }
        // White labels sit on the accent (selected tabs, primary buttons) and the danger fill.
        EXPECT_GE(contrast_ratio(Color::white(), c.accent), 4.5);
        for (const Color& signal : {c.success, c.warning, c.danger, c.info, c.accent}) {
            EXPECT_GE(contrast_ratio(signal, c.surface), 3.0);
        }
        std::set<std::uint32_t> distinct;
        for (int i = 0; i < 6; ++i) {
            const Color k = c.categorical(i);
            distinct.insert((k.r() << 16) | (k.g() << 8) | k.b());
            EXPECT_GE(contrast_ratio(Color::white(), k), 4.5);
        }
        EXPECT_EQ(distinct.size(), 6u);
        EXPECT_EQ(c.categorical(7), c.categorical(1));
        EXPECT_LT(c.lift(0.35f).alpha, c.lift(0.72f).alpha);
    }
    EXPECT_NE(Colors::light().background, Colors::dark().background);
    const Color c = Color::hex(0x12AB7F);
    EXPECT_EQ(c.r(), 0x12);
    EXPECT_EQ(c.g(), 0xAB);
    EXPECT_EQ(c.b(), 0x7F);
    EXPECT_NEAR(contrast_ratio(Color::white(), Color::black()), 21.0, 1e-9);
    EXPECT_EQ(tokens::spacing::step(1), tokens::spacing::S1);
    EXPECT_LT(tokens::spacing::step(3), tokens::spacing::step(5));
}

TEST(RelativeAge, ReadableFromJustNowToYearsBothWays) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "just now"},           {44, "just now"},         {-30, "just now"},
        {60, "a minute ago"},      {5 * 60, "5 minutes ago"}, {-5 * 60, "in 5 minutes"},
        {3600, "an hour ago"},     {3 * 3600, "3 hours ago"}, {30 * 3600, "yesterday"},
        {-30 * 3600, "tomorrow"},  {4 * 86400, "4 days ago"}, {35 * 86400, "a month ago"},
        {200 * 86400, "7 months ago"}, {400 * 86400, "a year ago"}, {3 * 365 * 86400, "3 years ago"},
        {-3 * 365 * 86400, "in 3 years"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(format::relative(seconds), text) << seconds;
    EXPECT_NE(format::relative(INT64_MIN).find("years"), std::string::npos);
}

TEST(Flap, EasesTowardsTheTargetAndSnaps) {
    widget::nav_split::FlapState flap{0.0};
    EXPECT_EQ(flap.slide(), 0.0);
    int frames = 0;
    while (flap.advance(1.0, 1.0 / 60.0) && frames < 1000) {
        EXPECT_GE(flap.reveal(), 0.0);
        EXPECT_LE(flap.slide(), 1.0);
        EXPECT_GE(flap.slide(), flap.reveal());  // the overlay leads
        ++frames;
    }
    EXPECT_EQ(flap.progress, 1.0);
    EXPECT_TRUE(flap.settled(1.0));
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 60);
    flap.advance(0.0, 5.0);  // long pauses are capped, not jumped over
    EXPECT_GT(flap.progress, 0.2);
}

using widget::code_editor::syntax::HighlightSpan;
using widget::code_editor::syntax::SyntaxHighlighter;

TEST(Syntax, DefinitionsByNameExtensionOrFileName) {
    for (const char* token : {"C++", "cpp", "rust", "rs", "Python", "py", "CMakeLists.txt", "main.go"}) {
        EXPECT_FALSE(SyntaxHighlighter::for_token_or_plain(token).is_plain()) << token;
    }
    for (const char* token : {"", "no-such-language", "zzzz"}) {
        auto h = SyntaxHighlighter::for_token_or_plain(token);
        EXPECT_TRUE(h.is_plain()) << token;
        EXPECT_TRUE(h.start().highlight_line("int x = 1; // c").empty());
    }
}

// Remembered lines answer exactly what a fresh highlight gives, and no line
// inherits what an earlier one left open.
TEST(Syntax, LineSpansAreRememberedAndStartFresh) {
    const auto cpp = SyntaxHighlighter::for_token_or_plain("cpp");
    const std::string code = "int value = 42;";
    const auto fresh = cpp.start().highlight_line(code);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(cpp.line_spans(code), fresh);
    EXPECT_FALSE(cpp.line_spans("/* a comment left open").empty());
    EXPECT_EQ(cpp.line_spans(code), fresh);  // not a comment continuation
    const auto copy = cpp;                    // copies share what was remembered
    EXPECT_EQ(copy.line_spans(code), fresh);
    EXPECT_TRUE(SyntaxHighlighter::for_token_or_plain("no-such-language").line_spans(code).empty());
}

// Entries used in the current or previous generation survive a rotation,
// including one promoted when the current generation is exactly full.
TEST(GenerationCacheTest, PromotionAtFullCapacityKeepsTheEntry) {
    GenerationCache<int> cache(3);
    cache.insert("a", 1);
    cache.insert("b", 2);
    cache.insert("c", 3);
    cache.insert("d", 4);  // rotates: a, b, c become the previous generation
    cache.insert("e", 5);
    cache.insert("f", 6);  // current is now full
    const int* a = cache.find("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, 1);
    ASSERT_TRUE(cache.find("a"));
    EXPECT_EQ(*cache.find("a"), 1);
    EXPECT_FALSE(cache.find("b"));  // dropped with the older generation
    EXPECT_FALSE(cache.find("zz"));
}

// With a cost per entry the generations fill by cost, and replacing an entry
// counts its new cost instead of adding to the old one.
TEST(GenerationCacheTest, CostsDecideWhenAGenerationIsFull) {
    struct Length {
        std::size_t operator()(const std::string& s) const { return s.size(); }
    };
    GenerationCache<std::string, Length> cache(10);
    cache.insert("a", "x");
    cache.insert("a", "123456789");  // replaces: cost 9, not 10
    cache.insert("b", "");            // 9 < 10: still the same generation
    cache.insert("c", "1");           // reaches 10
    cache.insert("d", "1");           // full: a, b, c move to the previous generation
    EXPECT_TRUE(cache.find("d"));
    ASSERT_TRUE(cache.find("a"));     // promoted back
    EXPECT_EQ(*cache.find("a"), "123456789");
    cache.insert("e", "12345678901"); // d + a cost 10: rotates first, so b and c are gone
    EXPECT_FALSE(cache.find("b"));
    EXPECT_FALSE(cache.find("c"));
    EXPECT_TRUE(cache.find("d"));     // one generation back; promoting it rotates (e alone is over capacity)
    EXPECT_TRUE(cache.find("e"));     // e is now one generation back
}

TEST(Syntax, ClassesAndByteRanges) {
    auto state = SyntaxHighlighter::for_token_or_plain("cpp").start();
    const std::string line = "return \"h\xC3\xA9llo\"; // \xC3\xBC";
    const auto spans = state.highlight_line(line);
    ASSERT_FALSE(spans.empty());
    auto find = [&](int cls) -> const HighlightSpan* {
        for (const auto& s : spans) {
            if (s.highlight_class == cls) return &s;
        }
        return nullptr;
    };
    const HighlightSpan* keyword = find(0);
    ASSERT_TRUE(keyword);
    EXPECT_EQ(line.substr(keyword->start, keyword->end - keyword->start), "return");
    const HighlightSpan* str = find(4);
    ASSERT_TRUE(str);
    EXPECT_EQ(line.substr(str->start, str->end - str->start), "\"h\xC3\xA9llo\"");
    const HighlightSpan* comment = find(6);
    ASSERT_TRUE(comment);
    EXPECT_EQ(line.substr(comment->start), "// \xC3\xBC");
    EXPECT_EQ(comment->end, line.size());
    for (const auto& s : spans) {
        EXPECT_LT(s.start, s.end);
        EXPECT_LE(s.end, line.size());
        EXPECT_GE(s.highlight_class, 0);
        EXPECT_LE(s.highlight_class, 11);
    }
    const auto numbers = SyntaxHighlighter::for_token_or_plain("py").start().highlight_line("x = 42");
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back().highlight_class, 3);
    EXPECT_EQ(numbers.back().start, 4u);
}

}  // namespace
