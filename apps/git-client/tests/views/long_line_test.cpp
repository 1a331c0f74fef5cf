// A changed line far longer than the diff can show is drawn from its visible
// columns only; the window must look exactly as it does for a line that is
// merely longer than the view, in both layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <vector>
#include <string>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace views_test;

namespace {

std::string repeated_code(std::size_t bytes) {
    const std::string piece = "let value = compute(alpha, \"text\", 42); /* note */ ";
    std::string line;
    while (line.size() < bytes) line += piece;
    line.resize(bytes);
    return line;
}

// A repository in <root>/work whose data.rs has one line, changed to one of `bytes` bytes.
std::filesystem::path repo_with_line(const test_support::TempDir& root, std::size_t bytes) {
    const auto work = root / "work";
    std::filesystem::create_directories(work);
    test_support::git_init(work);
    test_support::commit_file(work, "data.rs", "fn main() {}\n", "first");
    test_support::write_file(work / "data.rs", "fn main() {}\n    " + repeated_code(bytes) + "\n");
    return work;
}

// The pixels of the changed line's row after a few frames (the index line
// above it names different blobs, so only that row is compared).
std::vector<vesk_ui::Rgba8> changed_row(const std::filesystem::path& work, bool split) {
    auto s = open_real(work);
    if (split) {
        EXPECT_TRUE(s->activate("git.diff-layout"));
    }
    EXPECT_EQ(s->app->settings.split, split);
    s->harness->frame();  // the second sight of a text draws it from its cached image
    s->harness->frame();
    const auto& v = s->app->views;
    // diff --git, index, ---, +++, the hunk header and "fn main() {}" come first.
    const double top = v.header_height + v.file_bar_height + 6 * v.diff_row_height;
    std::vector<vesk_ui::Rgba8> pixels;
    for (int y = int(top) + 1; y < int(top + v.diff_row_height) - 1; ++y) {
        for (int x = 0; x < 1280; ++x) pixels.push_back(s->harness->pixel(x, y));
    }
    return pixels;
}

TEST(DiffLongLine, OnlyTheVisiblePartIsDrawnAndLooksTheSame) {
    // 180 columns overflow both layouts' text areas; the line of 300,000 is cut from the very same place.
    test_support::TempDir shorter("gc-line-short"), longer("gc-line-long");
    const auto short_work = repo_with_line(shorter, 180);
    const auto long_work = repo_with_line(longer, 300000);
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "unified");
        const auto expected = changed_row(short_work, split);
        const auto actual = changed_row(long_work, split);
        ASSERT_FALSE(expected.empty());
        // The row shows text: its pixels are not all one colour.
        EXPECT_NE(std::count(expected.begin(), expected.end(), expected.front()), std::ptrdiff_t(expected.size()));
        EXPECT_TRUE(expected == actual) << "the row with the long line looks different";
    }
}

// A repository under `root` whose working tree adds the line `text` to a
// committed one-line file `name`.
std::filesystem::path repo_adding_line(const test_support::TempDir& root, const std::string& name,
                                       const std::string& text) {
    const auto work = root / "work";
    std::filesystem::create_directories(work);
    test_support::git_init(work);
    test_support::commit_file(work, name, "fn main() {}\n", "first");
    test_support::write_file(work / name, "fn main() {}\n" + text + "\n");
    return work;
}

TEST(DiffTabs, ATabIsDrawnAsTheSpacesUpToItsStop) {
    // "\t" at column 0 reaches column 8; after "let a =" (column 15) the next reaches 16, and so on.
    const auto repo_with = [](const test_support::TempDir& root, const std::string& text) {
        return repo_adding_line(root, "data.rs", text);
    };
    test_support::TempDir tabbed("gc-tabs"), spaced("gc-spaces");
    const auto tab_work = repo_with(tabbed, "\tlet a =\tb; // x\tc");
    const auto space_work = repo_with(spaced, "        let a = b; // x c");
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "unified");
        EXPECT_TRUE(changed_row(tab_work, split) == changed_row(space_work, split))
            << "a tab does not line up with the spaces it stands for";
    }
}

TEST(DiffCombiningMarks, AMarkTakesNoColumnOfItsOwn) {
    // "e" + U+0301 is drawn as the one character "é" (U+00E9): the spaces and
    // the tab after it show their marks, and the tab its stop, where they are.
    const auto repo_with = [](const test_support::TempDir& root, const std::string& text) {
        return repo_adding_line(root, "data.txt", text);
    };
    test_support::TempDir combined("gc-marks"), composed("gc-composed");
    const auto combined_work = repo_with(combined, "cafe\u0301 e\u0301te\u0301\tx y\u20d7 z");
    const auto composed_work = repo_with(composed, "caf\u00e9 \u00e9t\u00e9\tx y\u20d7 z");
    for (const bool whitespace : {false, true}) {
        SCOPED_TRACE(whitespace ? "whitespace shown" : "whitespace hidden");
        const auto row = [&](const std::filesystem::path& work) {
            auto s = open_real(work);
            if (whitespace) {
                EXPECT_TRUE(s->activate("git.show-whitespace"));
            }
            s->harness->frame();
            s->harness->frame();
            const auto& v = s->app->views;
            const double top = v.header_height + v.file_bar_height + 6 * v.diff_row_height;
            std::vector<vesk_ui::Rgba8> pixels;
            for (int y = int(top) + 1; y < int(top + v.diff_row_height) - 1; ++y) {
                for (int x = 0; x < 1280; ++x) pixels.push_back(s->harness->pixel(x, y));
            }
            return pixels;
        };
        EXPECT_TRUE(row(combined_work) == row(composed_work)) << "a combining mark moved what follows it";
    }
}

// The row of the changed line: its gutter (numbers) and its text area.
struct RowPixels {
    std::vector<vesk_ui::Rgba8> gutter, text;
};

RowPixels row_pixels(Screenful& s) {
    s.harness->frame();
    s.harness->frame();
    const auto& v = s.app->views;
    const double top = v.header_height + v.file_bar_height + 6 * v.diff_row_height;
    const int text_x0 = int(v.diff_body.x0 + 100.0);
    RowPixels out;
    for (int y = int(top) + 1; y < int(top + v.diff_row_height) - 1; ++y) {
        for (int x = int(v.diff_body.x0); x < text_x0 - 10; ++x) out.gutter.push_back(s.harness->pixel(x, y));
        for (int x = text_x0; x < int(v.diff_body.x1) - 20; ++x) out.text.push_back(s.harness->pixel(x, y));
    }
    return out;
}

TEST(DiffLongLine, ShiftWheelScrollsTheTextSidewaysToTheLineEndAndTheGutterStays) {
    test_support::TempDir root("gc-line-sideways");
    auto s = open_real(repo_with_line(root, 300000));
    auto& app = *s->app;
    const RowPixels before = row_pixels(*s);
    const auto& v = app.views;
    const double x = v.diff_body.center().x, y = v.diff_body.center().y;
    vesk_ui::event::Wheel wheel;
    wheel.position = {x, y};
    wheel.dy = -3.0;
    wheel.modifiers.shift = true;
    ASSERT_TRUE(s->harness->send(wheel));
    EXPECT_GT(app.diff_hscroll, 0.0);
    EXPECT_DOUBLE_EQ(app.diff_scroll, 0.0);
    const RowPixels moved = row_pixels(*s);
    EXPECT_TRUE(before.gutter == moved.gutter) << "the numbers moved with the text";
    EXPECT_FALSE(before.text == moved.text) << "the text did not move";

    // The far end is the end of the longest line, and no further.
    wheel.dy = -1e9;
    wheel.unit = vesk_ui::event::WheelUnit::Pixel;
    s->harness->send(wheel);
    EXPECT_DOUBLE_EQ(app.diff_hscroll, v.diff_hscroll_limit);
    EXPECT_GT(v.diff_hscroll_limit, 300000.0 * 5.0);
    const RowPixels end = row_pixels(*s);
    EXPECT_NE(std::count(end.text.begin(), end.text.end(), end.text.back()), std::ptrdiff_t(end.text.size()))
        << "the line's end shows text";
    // Back to the start.
    wheel.dy = 1e9;
    s->harness->send(wheel);
    EXPECT_DOUBLE_EQ(app.diff_hscroll, 0.0);
}

// Words without syntax, so that a piece of a line looks the same wherever it is drawn.
std::string prose(std::size_t columns) {
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu ";
    std::string line;
    while (line.size() < columns) line += words;
    line.resize(columns);
    return line;
}

// A repository in <root>/work whose notes.txt gains `added` after its one line.
std::filesystem::path repo_adding(const test_support::TempDir& root, const std::vector<std::string>& added) {
    const auto work = root / "work";
    std::filesystem::create_directories(work);
    test_support::git_init(work);
    test_support::commit_file(work, "notes.txt", "first\n", "first");
    std::string text = "first\n";
    for (const auto& line : added) text += line + "\n";
    test_support::write_file(work / "notes.txt", text);
    return work;
}

// The text area's pixels of `lines` screen lines from the added lines' first (after
// diff --git, index, ---, +++, the hunk header and "first"), without each line's
// edge rows; the gutter's numbers and "+" signs (on each line of their own, on
// the first piece of a wrapped one) are left out.
std::vector<vesk_ui::Rgba8> text_lines(Screenful& s, std::size_t lines, bool split) {
    s.harness->frame();
    s.harness->frame();
    const auto& v = s.app->views;
    const double rh = v.diff_row_height;
    const double top = v.header_height + v.file_bar_height + 6 * rh;
    std::vector<vesk_ui::Rgba8> out;
    for (std::size_t k = 0; k < lines; ++k) {
        for (int y = int(top + double(k) * rh) + 1; y < int(top + double(k + 1) * rh) - 1; ++y) {
            // In split layout the added side's text starts after its numbers, past the middle.
            const double x0 = split ? v.diff_body.center().x + 64.0 : v.diff_body.x0 + 108.0;
            for (int x = int(x0); x < int(v.diff_body.x1) - 20; ++x) {
                out.push_back(s.harness->pixel(x, y));
            }
        }
    }
    return out;
}

TEST(DiffWrap, AWrappedLineLooksLikeItsPiecesWrittenAsLines) {
    test_support::TempDir wrapped_root("gc-wrap-one"), pieces_root("gc-wrap-pieces");
    const std::string line = prose(700);
    const auto wrapped_work = repo_adding(wrapped_root, {line});
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "unified");
        auto wrapped = open_real(wrapped_work);
        if (split) {
            ASSERT_TRUE(wrapped->activate("git.diff-layout"));
        }
        ASSERT_TRUE(wrapped->activate("git.wrap-lines"));
        ASSERT_TRUE(wrapped->app->settings.wrap_lines);
        wrapped->harness->frame();
        const std::size_t columns = wrapped->app->views.diff_wrap_columns;
        ASSERT_GT(columns, 16u);
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < line.size(); at += columns) pieces.push_back(line.substr(at, columns));
        ASSERT_GE(pieces.size(), 3u);

        // The long line's row takes one screen line per piece, and nothing scrolls sideways.
        const auto& rows = wrapped->app->views.diff_rows;
        const double rh = wrapped->app->views.diff_row_height;
        EXPECT_EQ(rows.count(), 7u);
        EXPECT_DOUBLE_EQ(rows.height(rh), double(6 + pieces.size()) * rh);
        EXPECT_DOUBLE_EQ(wrapped->app->views.diff_hscroll_limit, 0.0);

        std::filesystem::remove_all(pieces_root / "work");
        auto separate = open_real(repo_adding(pieces_root, pieces));
        if (split) {
            ASSERT_TRUE(separate->activate("git.diff-layout"));
        }
        const auto expected = text_lines(*separate, pieces.size(), split);
        const auto actual = text_lines(*wrapped, pieces.size(), split);
        EXPECT_NE(std::count(expected.begin(), expected.end(), expected.front()), std::ptrdiff_t(expected.size()));
        EXPECT_TRUE(expected == actual) << "the wrapped pieces differ from the same text on lines of its own";
        // Unwrapping brings back the single row and the sideways scroll.
        ASSERT_TRUE(wrapped->activate("git.wrap-lines"));
        wrapped->harness->frame();
        EXPECT_FALSE(wrapped->app->settings.wrap_lines);
        EXPECT_DOUBLE_EQ(wrapped->app->views.diff_rows.height(rh), 7 * rh);
        EXPECT_GT(wrapped->app->views.diff_hscroll_limit, 0.0);
    }
}

TEST(DiffWrap, TheTopRowStaysWhenWrappingFlipsAndAHugeLineWrapsToItsEnd) {
    test_support::TempDir root("gc-wrap-scroll");
    std::vector<std::string> added;
    for (int i = 0; i < 60; ++i) added.push_back(i % 3 == 0 ? prose(400) : "short " + std::to_string(i));
    added.push_back(prose(300000));
    auto s = open_real(repo_adding(root, added));
    auto& app = *s->app;
    const auto& v = app.views;
    s->harness->frame();
    const double rh = v.diff_row_height;
    app.diff_scroll = 30 * rh;
    s->harness->frame();
    s->harness->key(vesk_ui::event::Key::Character, {}, "w");
    ASSERT_TRUE(app.settings.wrap_lines);
    s->harness->frame();
    EXPECT_EQ(v.diff_rows.row_at(app.diff_scroll, rh), 30u);
    EXPECT_DOUBLE_EQ(app.diff_scroll, v.diff_rows.top(30, rh));
    EXPECT_GT(app.diff_scroll, 30 * rh) << "the wrapped lines above row 30 take more room";

    // End reaches the huge line's last piece, drawn from its own columns.
    s->harness->key(vesk_ui::event::Key::End);
    const std::size_t last = v.diff_rows.count() - 1;
    EXPECT_GT(v.diff_rows.span(last), 300000 / v.diff_wrap_columns);
    s->harness->frame();
    s->harness->frame();
    const double bottom = v.diff_body.y1 - 8.0 - rh;
    std::vector<vesk_ui::Rgba8> piece;
    for (int y = int(bottom) + 1; y < int(bottom + rh) - 1; ++y) {
        for (int x = int(v.diff_body.x0 + 100.0); x < int(v.diff_body.x1) - 20; ++x) piece.push_back(s->harness->pixel(x, y));
    }
    EXPECT_NE(std::count(piece.begin(), piece.end(), piece.front()), std::ptrdiff_t(piece.size()))
        << "the huge line's last piece shows no text";

    s->harness->key(vesk_ui::event::Key::Character, {}, "w");
    EXPECT_FALSE(app.settings.wrap_lines);
    s->harness->frame();
    EXPECT_LE(app.diff_scroll, v.diff_rows.height(rh));
}

}  // namespace
