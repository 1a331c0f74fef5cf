// Rows prepared in idle time after a frame: scrolling up to a page either way
// then draws no text the preparation has not drawn, and what a press can hit
// stays exactly what the frame on screen shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace views_test;
using git_client::ChangeArea;
using git_client::Screen;

namespace {

// A 400-line Rust file with every third line edited: a diff many pages long.
struct LongDiffRepo {
    test_support::TempDir root{"gc-ahead"};
    std::filesystem::path work = root / "work";

    LongDiffRepo() {
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        std::string before;
        std::string after;
        for (int i = 0; i < 400; ++i) {
            const std::string line = "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ");";
            before += line + "\n";
            after += line + (i % 3 == 0 ? " // edited\n" : "\n");
        }
        test_support::commit_file(work, "long.rs", before, "first");
        test_support::write_file(work / "long.rs", after);
    }
};

// Pressable targets as the frame on screen left them.
struct Targets {
    std::vector<git_client::HunkTarget> hunks;
    std::vector<git_client::LineTarget> lines;
    std::vector<vesk_ui::Rect> summaries;

    explicit Targets(const git_client::ViewCaches& c)
        : hunks(c.hunk_targets), lines(c.line_targets), summaries(c.commit_rows.summaries) {}

    void expect_same(const Targets& other) const {
        ASSERT_EQ(hunks.size(), other.hunks.size());
        for (std::size_t i = 0; i < hunks.size(); ++i) {
            EXPECT_EQ(hunks[i].hunk, other.hunks[i].hunk);
            EXPECT_EQ(hunks[i].rect, other.hunks[i].rect);
        }
        ASSERT_EQ(lines.size(), other.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].line, other.lines[i].line);
            EXPECT_EQ(lines[i].rect, other.lines[i].rect);
        }
        EXPECT_EQ(summaries, other.summaries);
    }
};

// Scrolls `scroll` by `by`, paints, and returns how many new text images the frame drew.
std::size_t images_of_scroll(Screenful& s, double& scroll, double by) {
    const std::size_t before = s.harness->text().images_made();
    scroll += by;
    s.harness->frame();
    return s.harness->text().images_made() - before;
}

}  // namespace

TEST(PrepareAhead, DiffRowsAPageEitherWayAreReadyAndTargetsStay) {
    LongDiffRepo repo;
    auto s = open_real(repo.work, 1280, 500);
    auto& app = *s->app;
    app.set_screen(Screen::Changes);
    app.select_file(ChangeArea::Unstaged, 0);
    s->settle();
    ASSERT_NE(app.selected_diff(), nullptr);
    const double page = app.views.diff_body.height();
    ASSERT_GT(page, 100.0);
    ASSERT_GT(app.selected_diff()->lines.size(), 400u);

    // Two pages down, so that there is a page above as well.
    app.diff_scroll = 2 * page;
    s->harness->frame();
    const Targets shown(app.views);
    ASSERT_FALSE(shown.lines.empty());
    s->harness->prepare_ahead();
    Targets(app.views).expect_same(shown);

    // Nearly a page down and back up, then nearly a page up: all text drawn already.
    EXPECT_EQ(images_of_scroll(*s, app.diff_scroll, page - 10.0), 0u);
    EXPECT_EQ(images_of_scroll(*s, app.diff_scroll, -(page - 10.0)), 0u);
    EXPECT_EQ(images_of_scroll(*s, app.diff_scroll, -(page - 10.0)), 0u);

    // Further down than the preparation reached: the frame draws its text itself.
    EXPECT_GT(images_of_scroll(*s, app.diff_scroll, 3 * page), 0u);

    // In split layout the same holds for both halves.
    app.settings.split = true;
    app.diff_scroll = 2 * page;
    s->harness->frame();
    s->harness->prepare_ahead();
    EXPECT_EQ(images_of_scroll(*s, app.diff_scroll, page - 10.0), 0u);
}

TEST(PrepareAhead, CommitListRowsAPageEitherWayAreReady) {
    test_support::TempDir root{"gc-ahead-history"};
    const auto work = root / "work";
    std::filesystem::create_directories(work);
    test_support::git_init(work);
    for (int i = 0; i < 40; ++i) {
        test_support::commit_file(work, "file.txt", "version " + std::to_string(i) + "\n",
                                  "Change number " + std::to_string(i) + " of the list");
    }
    auto s = open_real(work, 1280, 500);
    auto& app = *s->app;
    app.set_screen(Screen::History);
    s->settle();
    const double page = app.views.commit_rows.area.height();
    ASSERT_GT(page, 100.0);

    app.commit_list_scroll = 1.5 * page;
    s->harness->frame();
    const Targets shown(app.views);
    ASSERT_FALSE(shown.summaries.empty());
    s->harness->prepare_ahead();
    Targets(app.views).expect_same(shown);

    EXPECT_EQ(images_of_scroll(*s, app.commit_list_scroll, page - 10.0), 0u);
    EXPECT_EQ(images_of_scroll(*s, app.commit_list_scroll, -2 * (page - 10.0)), 0u);
    // Further down than the preparation reached: new text in the frame.
    EXPECT_GT(images_of_scroll(*s, app.commit_list_scroll, 3 * page), 0u);
}

TEST(PrepareAhead, ScreensNotShownArePaintedUnseenSoTheirFirstVisitDrawsNoNewText) {
    LongDiffRepo repo;
    test_support::git(repo.work, {"branch", "feature/unseen"});
    const auto first_visits = [&](bool prepared) -> std::size_t {
        auto s = open_real(repo.work, 1280, 500);
        auto& app = *s->app;
        app.set_screen(Screen::Changes);
        app.select_file(ChangeArea::Unstaged, 0);
        s->settle();
        if (prepared) {
            const Targets shown(app.views);
            const auto tabs = app.views.tabs.size();
            const auto bars = app.views.scrollbars.size();
            EXPECT_FALSE(shown.lines.empty());
            s->harness->prepare_ahead();
            // What a press can hit is still what Changes shows, and nothing of the others.
            Targets(app.views).expect_same(shown);
            EXPECT_EQ(app.views.tabs.size(), tabs);
            EXPECT_EQ(app.views.scrollbars.size(), bars);
            EXPECT_TRUE(app.views.commit_rows.empty());
            EXPECT_TRUE(app.views.branch_targets.empty());
            EXPECT_FALSE(app.views.branch_input.is_present());
            EXPECT_EQ(app.screen, Screen::Changes);
        }
        std::size_t drawn = 0;
        for (const Screen screen : {Screen::History, Screen::Branches}) {
            const std::size_t before = s->harness->text().images_made();
            app.set_screen(screen);
            s->harness->frame();
            drawn += s->harness->text().images_made() - before;
        }
        return drawn;
    };
    EXPECT_EQ(first_visits(true), 0u);
    // Without the idle painting, the first visits draw their text themselves.
    EXPECT_GT(first_visits(false), 10u);
}
