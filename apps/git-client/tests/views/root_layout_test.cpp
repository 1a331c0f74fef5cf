// Header arrangement, thresholds, the navigation flap and the status line,
// asserted through the semantic tree's ids and rectangles.
#include <gtest/gtest.h>

#include "root_fixture.hpp"
#include "views/changes_view.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "repository/sample_repository.hpp"
#include "views/root_header.hpp"

using namespace views_test;
using git_client::Screen;

namespace {

// Opens a headless client at chosen window sizes and checks which controls exist, where they sit
// and how far the scroll offsets can travel. Tests act through activate(), resize() or the
// harness, and call settle() when the sliding navigation pane has to come to rest. Positions come
// from the semantic tree's rectangles. The scroll test works out its limits from the metrics in
// app->views, so it follows a new row or header height but not a change in the layout's
// arithmetic.
double mid_y(const vesk_ui::Rect& r) { return (r.y0 + r.y1) / 2.0; }

TEST(RootLayout, NarrowBelow760ShowsTheNavigationToggle) {
    struct Case {
        double width;
        bool toggle;
    } cases[] = {{759, true}, {760, false}, {500, true}, {1280, false}};
    for (const auto& c : cases) {
        auto s = open_sample(c.width, 800);
        EXPECT_EQ(s->has("git.navigation-toggle"), c.toggle) << c.width;
        EXPECT_EQ(s->app->is_narrow(), c.toggle) << c.width;
    }
}

TEST(RootLayout, CompactBelow420UsesTighterTabs) {
    // One pixel of window width separates the two, so the 12 px measured below comes from the
    // switch in tab style, not from tabs that stretch with the window. The saving is the same for
    // short and long labels: a fixed amount per tab, not a scale.
    auto compact = open_sample(419, 800);
    auto roomy = open_sample(420, 800);
    for (const char* id : {"git.screen.changes", "git.screen.history", "git.screen.branches"}) {
        EXPECT_NEAR(roomy->rect(id).width() - compact->rect(id).width(), 12.0, 1e-6) << id;
    }
}

TEST(RootLayout, HeaderUsesOneTwoOrThreeRows) {
    struct Case {
        double width;
        int rows;
    } cases[] = {{1280, 1}, {680, 2}, {340, 3}};
    for (const auto& c : cases) {
        auto s = open_sample(c.width, 800);
        const auto status = s->rect("git.status");
        const auto tab = s->rect("git.screen.changes");
        const auto layout = s->rect("git.diff-layout");
        const auto header = s->app->views.header_height;
        SCOPED_TRACE(c.width);
        // Rows are told apart by comparing edges. In one row the tabs and the layout control share
        // a centre line, which holds even if their heights differ. In two rows the status and the
        // layout control both sit above the tabs. In three rows the order runs status, tabs,
        // layout control.
        switch (c.rows) {
            case 1:
                EXPECT_LT(tab.y1, header);
                EXPECT_NEAR(mid_y(tab), mid_y(layout), 1e-6);
                break;
            case 2:
                EXPECT_GT(tab.y0, status.y1);
                EXPECT_LT(layout.y1, tab.y0);
                break;
            case 3:
                EXPECT_GT(tab.y0, status.y1);
                EXPECT_GT(layout.y0, tab.y1);
                break;
        }
        EXPECT_LE(tab.y1, header);
        EXPECT_LE(layout.y1, header);
        // The controls never overlap the title block's status line.
        EXPECT_TRUE(status.x1 <= layout.x0 || status.y1 <= layout.y0) << c.width;
    }
}

// An overlay opened at 700 px is an explicit choice by the user. Widening to 1280 docks the pane
// and forgets that choice, so going back to 700 starts closed again instead of covering the
// content with the old overlay.
TEST(RootLayout, ResizingToNarrowClearsTheExplicitChoice) {
    auto s = open_sample(700, 800);
    ASSERT_EQ(s->node("git.navigation-toggle")->label, "Show repository navigation");
    EXPECT_TRUE(s->has("git.status"));

    ASSERT_TRUE(s->activate("git.navigation-toggle"));
    s->settle();
    EXPECT_EQ(s->node("git.navigation-toggle")->label, "Hide repository navigation");
    // The overlay hides the header's other controls from the tree.
    EXPECT_FALSE(s->has("git.status"));
    EXPECT_FALSE(s->has("git.screen.changes"));
    EXPECT_FALSE(s->has("git.diff-layout"));

    s->resize(1280, 800);
    EXPECT_FALSE(s->has("git.navigation-toggle"));
    EXPECT_TRUE(s->app->pane_target_open());

    s->resize(700, 800);
    EXPECT_EQ(s->node("git.navigation-toggle")->label, "Show repository navigation");
    EXPECT_FALSE(s->app->pane_target_open());
}

TEST(RootLayout, BranchesScreenHasNoToggleAndCountsAsWide) {
    auto s = open_sample(600, 800);
    // 600 px is under the 760 threshold, so the width alone would call for a toggle; the screen
    // overrides it. pane_mode_narrow() therefore depends on the screen as well as on the width.
    ASSERT_TRUE(s->activate("git.screen.branches"));
    s->settle();
    EXPECT_EQ(s->app->screen, Screen::Branches);
    EXPECT_FALSE(s->has("git.navigation-toggle"));
    EXPECT_FALSE(s->app->pane_mode_narrow());
}

TEST(RootLayout, OverlayIgnoresHeaderPressesAndClosesOnPressesBesideIt) {
    auto s = open_sample(700, 800);
    // Measured before the overlay opens, because the open overlay takes the tab out of the tree
    // and its rectangle could no longer be looked up.
    const auto history_tab = s->rect("git.screen.history");
    ASSERT_TRUE(s->activate("git.navigation-toggle"));
    s->settle();
    ASSERT_TRUE(s->app->pane_target_open());

    s->harness->click(mid_y(history_tab) < 0 ? 0 : (history_tab.x0 + history_tab.x1) / 2.0, mid_y(history_tab));
    s->settle();
    // Two failures are ruled out: the press reaching the tab under it, and the press counting as
    // one beside the overlay, which would close it.
    EXPECT_EQ(s->app->screen, Screen::Changes);
    EXPECT_TRUE(s->app->pane_target_open());

    const double below_header = s->app->views.header_height + 40.0;
    s->harness->click(500, below_header);
    s->settle();
    EXPECT_FALSE(s->app->pane_target_open());
}

TEST(RootLayout, EscapeClosesTheOverlay) {
    auto s = open_sample(700, 800);
    ASSERT_TRUE(s->activate("git.navigation-toggle"));
    s->settle();
    ASSERT_TRUE(s->app->pane_target_open());
    // Character keys are ignored while the overlay is open.
    s->harness->key(vesk_ui::event::Key::Character, {}, "2");
    // With the overlay closed, "2" would switch to History, so staying on Changes shows that the
    // key was dropped.
    EXPECT_EQ(s->app->screen, Screen::Changes);
    s->harness->key(vesk_ui::event::Key::Escape);
    s->settle();
    EXPECT_FALSE(s->app->pane_target_open());
}

TEST(RootLayout, StatusLineCountsPendingChanges) {
    struct Case {
        int files;
        const char* text;
    } cases[] = {{0, "0 pending changes"}, {1, "1 pending change"}, {2, "2 pending changes"}};
    for (const auto& c : cases) {
        test_support::TempDir dir;
        test_support::git_init(dir.path());
        // The committed file is left untouched and adds nothing to the count, so the number shown
        // equals the untracked files written next.
        test_support::commit_file(dir.path(), "base.txt", "base\n", "base");
        for (int i = 0; i < c.files; ++i) test_support::write_file(dir / ("new" + std::to_string(i)), "x\n");
        auto s = open_real(dir.path());
        const auto status = s->node("git.status");
        ASSERT_TRUE(status);
        EXPECT_EQ(status->label, c.text);
        EXPECT_EQ(status->value, c.text);
        EXPECT_EQ(status->role, vesk_ui::a11y::role::kStatus);
    }
}

TEST(RootLayout, StatusLineShowsTheLastFailure) {
    auto s = open_sample();
    s->app->status_message = "something failed";
    s->harness->frame();
    EXPECT_EQ(s->node("git.status")->label, "something failed");
}

TEST(RootLayout, HeaderLayoutStoresOnlyVisibleToggle) {
    auto s = open_sample(1280, 800);
    EXPECT_FALSE(s->app->views.navigation_toggle.is_present());
    EXPECT_TRUE(s->app->views.layout_control.is_present());
    EXPECT_TRUE(s->app->views.title_block.is_present());
    EXPECT_EQ(s->app->views.tabs.size(), 3u);
}

}  // namespace

namespace {

// Context lines with equal old and new numbers, counted from 1, so n lines give n rows and a
// scroll limit can be worked out from the row height.
git_client::FileDiff long_diff(const std::string& path, std::size_t lines) {
    git_client::FileDiff diff;
    diff.path = path;
    for (std::size_t i = 0; i < lines; ++i) {
        git_client::DiffLine line;
        line.kind = git_client::LineKind::Context;
        line.old_line = line.new_line = std::uint32_t(i + 1);
        line.text = "line " + std::to_string(i);
        diff.lines.push_back(line);
    }
    return diff;
}

TEST(RootScroll, WheelOffsetsStayWithinTheirLimits) {
    auto snapshot = git_client::sample_snapshot();
    // A copy, because the loop appends to snapshot.commits and iterating over that vector itself
    // would leave invalid iterators once it grows.
    const auto base = snapshot.commits;
    for (int copy = 1; copy < 8; ++copy) {
        for (auto commit : base) {
            commit.id[0] = char('a' + copy);
            commit.refs.clear();
            snapshot.commits.push_back(commit);
        }
    }
    // Long enough to scroll: 60 more untracked files, 80 files in the first commit.
    for (int i = 0; i < 60; ++i) {
        git_client::FileEntry extra;
        extra.path = "extra/file_" + std::to_string(i) + ".txt";
        extra.area = git_client::ChangeArea::Untracked;
        extra.status = git_client::FileStatus::Untracked;
        snapshot.untracked.push_back(extra);
    }
    for (int i = 0; i < 80; ++i) {
        git_client::FileEntry changed;
        changed.path = "lib/part_" + std::to_string(i) + ".rs";
        snapshot.commits[0].files.push_back(changed);
    }
    auto app = std::make_unique<git_client::GitClientApp>(std::move(snapshot));
    const auto* entry = app->selected_entry();
    ASSERT_TRUE(entry);
    // Diffs are filed under path plus staged flag. Using the pair of the entry selected at start
    // makes the first screen show these 500 lines.
    app->snapshot.diffs[git_client::DiffKey{entry->path, app->selection->list == git_client::ChangeArea::Staged}] =
        long_diff(entry->path, 500);
    auto s = wrap(std::move(app), 1280, 800, vesk_ui::Theme::Light);
    auto& a = *s->app;
    const auto& v = a.views;
    const double H = 800;

    // Changes: the diff right of the docked pane, the pane's own list left of it.
    s->harness->wheel_lines(900, 400, -1000);
    // Scrolling down 1000 lines overshoots on purpose, so the offset must stop at the limit: 500
    // rows plus 8 px, less the height left under the header and the file bar.
    const double diff_cap = 500 * v.diff_row_height + 8 - (H - v.header_height - v.file_bar_height);
    EXPECT_NEAR(a.diff_scroll, diff_cap, 1e-6);
    s->harness->wheel_lines(900, 400, 1000);
    EXPECT_EQ(a.diff_scroll, 0.0);
    // Over the pane the wheel moves the pane's list (which stops at its end), never the diff.
    s->harness->wheel_lines(100, 400, -3);
    // Three lines at 36 px each make 108; two lines in the commit detail below make 72.
    EXPECT_NEAR(a.pane_scroll, 108.0, 1e-6);
    EXPECT_EQ(a.diff_scroll, 0.0);
    s->harness->wheel_lines(100, 400, -1000);
    ASSERT_GT(v.pane_scroll_limit, 0.0);
    EXPECT_NEAR(a.pane_scroll, v.pane_scroll_limit, 1e-6);
    // At the end the last file sits just above the commit box, not far up in empty space.
    const auto last = s->rect("git.change.open:Untracked:extra/file_59.txt");
    vesk_ui::text_render::TextRenderer text;
    const double list_bottom = H - git_client::changes_metrics(text).commit_box_height;
    EXPECT_LE(last.y1, list_bottom);
    EXPECT_GT(last.y1, list_bottom - 20.0);
    s->harness->wheel_lines(100, 400, 1000);
    EXPECT_EQ(a.pane_scroll, 0.0);
    // A list that got shorter pulls an offset past its new end back.
    s->harness->wheel_lines(100, 400, -1000);
    // The list shrinks without any wheel event, so the next frame alone has to pull the offset in.
    // What remains fits the pane, which brings the offset to zero.
    a.snapshot.untracked.resize(2);
    s->harness->frame();
    EXPECT_EQ(a.pane_scroll, 0.0);

    // History: the list left of max(0.56 W, 420), the detail right of it.
    ASSERT_TRUE(s->activate("git.screen.history"));
    // At 1280 px the split is max(716.8, 420) = 716.8, so x = 700 is over the list and x = 730
    // over the detail.
    s->harness->wheel_lines(700, 400, -1000);
    const double list_cap = double(a.snapshot.commits.size()) * v.commit_row_pitch + 8 - (H - v.header_height);
    ASSERT_GT(list_cap, 0.0);
    EXPECT_NEAR(a.commit_list_scroll, list_cap, 1e-6);
    s->harness->wheel_lines(700, 400, 1000);
    EXPECT_EQ(a.commit_list_scroll, 0.0);
    s->harness->wheel_lines(730, 400, -2);
    EXPECT_NEAR(a.commit_detail_scroll, 72.0, 1e-6);
    s->harness->wheel_lines(730, 400, -1000);
    // 80 changed files of 24 px each run well past the window; the detail stops at their end.
    ASSERT_GT(v.detail_scroll_limit, 80 * 24.0 - H);
    EXPECT_NEAR(a.commit_detail_scroll, v.detail_scroll_limit, 1e-6);
    s->harness->wheel_lines(730, 400, 1000);
    EXPECT_EQ(a.commit_detail_scroll, 0.0);

    // On Branches & Remotes only a card under the pointer scrolls, and the sample's short cards stay put.
    ASSERT_TRUE(s->activate("git.screen.branches"));
    // The return value tells whether something took the wheel. Just under the header nothing does;
    // over a card the wheel is taken even when the offset cannot move.
    EXPECT_FALSE(s->harness->wheel_lines(600, v.header_height + 20.0, -3));
    EXPECT_TRUE(s->harness->wheel_lines(600, 400, -3));
    for (const double offset : a.card_scroll) EXPECT_EQ(offset, 0.0);
}

}  // namespace
