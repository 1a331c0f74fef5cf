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
    // 180 columns overflow both layouts' text areas and are still drawn whole.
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

TEST(DiffTabs, ATabIsDrawnAsTheSpacesUpToItsStop) {
    // "\t" at column 0 reaches column 8; after "let a =" (column 15) the next reaches 16, and so on.
    const auto repo_with = [](const test_support::TempDir& root, const std::string& text) {
        const auto work = root / "work";
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        test_support::commit_file(work, "data.rs", "fn main() {}\n", "first");
        test_support::write_file(work / "data.rs", "fn main() {}\n" + text + "\n");
        return work;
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

}  // namespace
