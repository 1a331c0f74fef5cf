// The History screen on the merge-heavy history of a real project (a clone of
// the cargo bundle): however many lanes the graph needs, the row text keeps
// most of each row.
#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>

#include "app/history_work.hpp"

#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

#include "root_fixture.hpp"
#include "support/corpus.hpp"
#include "views/history_lanes.hpp"
#include "views/history_view.hpp"

using namespace views_test;

namespace {

#define SKIP_WITHOUT_CARGO(var)                                                              \
    if (test_support::built_with_sanitizers()) GTEST_SKIP() << "large history: normal build only"; \
    const auto var = test_support::cargo_clone();                                            \
    if (!var) GTEST_SKIP() << "cargo-history.bundle not found"

TEST(HistoryLanes, SqueezedLanesStayInOrderInsideTheGraphAndLeaveTheTextItsPlace) {
    for (const double width : {320.0, 420.0, 717.0, 1000.0}) {
        const std::size_t cap = git_client::lane_cap(width);
        EXPECT_GE(cap, 3u);
        for (std::size_t lanes = 1; lanes <= 80; ++lanes) {
            const auto g = git_client::lane_geometry(10.0, width, lanes);
            // Text starts where it always did while the graph fits, and never past the cap.
            const double plain = 10.0 + 16.0 + 18.0 * double(std::min(lanes, cap)) + 14.0;
            EXPECT_DOUBLE_EQ(g.text_x, plain) << width << " " << lanes;
            EXPECT_LE(g.text_x - 10.0, std::max(0.25 * width, 16.0 + 18.0 * 3 + 14.0) + 1e-9);
            double previous = 10.0;
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                const double x = g.centre(lane);
                EXPECT_GT(x, previous) << width << " " << lanes << " " << lane;
                EXPECT_LT(x, g.text_x - 8.0) << width << " " << lanes << " " << lane;
                if (lanes <= cap) {
                    EXPECT_DOUBLE_EQ(x, git_client::lane_centre_x(10.0, lane));
                }
                EXPECT_EQ(g.squeezed(lane), lanes > cap && lane >= cap - 2);
                previous = x;
            }
        }
    }
}

TEST(HistoryOnCargo, SummariesKeepMostOfEveryRowAtEveryWidth) {
    SKIP_WITHOUT_CARGO(repo);
    struct Case {
        double width;
        bool overlay;
    } cases[] = {{1280, false}, {700, true}, {420, true}, {380, true}};
    for (const auto& c : cases) {
        auto s = open_real(*repo, c.width, 800);
        auto& app = *s->app;
        app.set_screen(git_client::Screen::History);
        if (c.overlay) {
            ASSERT_TRUE(s->activate("git.navigation-toggle"));
        }
        s->settle();
        ASSERT_GE(app.snapshot.commits.size(), 100u);
        // In the overlay list the real history needs more lanes than the graph is given.
        const double list_width = app.views.commit_rows.row(0).width();
        if (c.overlay) {
            ASSERT_GT(app.graph.width, git_client::lane_cap(list_width)) << c.width;
        }

        int drawn = 0;
        for (const auto& commit : app.snapshot.commits) {
            const auto row = s->node("git.commit:" + commit.id);
            ASSERT_TRUE(row);
            if (row->children.empty()) continue;
            ++drawn;
            const auto summary = row->children.front().bounds;
            EXPECT_EQ(row->children.front().label, commit.summary);
            // The graph takes at most about a quarter; the summary has at least 40% of the row.
            EXPECT_LE(summary.x0 - row->bounds.x0, std::max(0.25 * row->bounds.width(), 84.0) + 1e-9) << c.width;
            EXPECT_GE(summary.width(), 0.4 * row->bounds.width()) << c.width << " " << commit.id;
            EXPECT_LE(summary.x1, row->bounds.x1);
        }
        EXPECT_GE(drawn, 5) << c.width;
    }
}

// Paints frames until the filter's search has been applied.
struct SearchFrames {
    double longest_ms = 0.0;
    int painted_while_searching = 0;
};
SearchFrames search_until_done(Screenful& s) {
    SearchFrames out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        const auto start = std::chrono::steady_clock::now();
        s.harness->frame();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        out.longest_ms = std::max(out.longest_ms, ms);
        if (!git_client::history_work_busy(*s.app)) break;
        ++out.painted_while_searching;  // a whole frame went by while the search ran
    } while (std::chrono::steady_clock::now() < deadline);
    s.harness->frame();
    return out;
}

TEST(HistoryOnCargo, FilterFindsCommitsDeepInTheHistoryWithoutBlockingFrames) {
    SKIP_WITHOUT_CARGO(repo);
    // A commit far beyond the newest 400, found by its summary and by its id.
    const std::string line = test_support::git_line(*repo, {"log", "--skip=9000", "-1", "--format=%H %s"});
    const std::string deep = line.substr(0, 40);
    const std::string summary = line.substr(41);
    ASSERT_FALSE(summary.empty());

    auto s = open_real(*repo, 1280, 800);
    auto& app = *s->app;
    ASSERT_TRUE(s->activate("git.screen.history"));
    EXPECT_FALSE(s->has("git.commit:" + deep));
    vesk_ui::event::Modifiers ctrl;
    ctrl.ctrl = true;
    s->harness->key(vesk_ui::event::Key::Character, ctrl, "f");
    s->harness->frame();
    ASSERT_TRUE(s->has("git.history-filter"));

    s->harness->type_text(deep.substr(0, 10));
    const SearchFrames by_id = search_until_done(*s);
    ASSERT_EQ(git_client::listed_commits(app).size(), 1u);
    EXPECT_TRUE(s->has("git.commit:" + deep));
    EXPECT_TRUE(s->node("git.commit:" + deep)->selected);

    // Replace the text: the summary finds it too, among at most 400.
    s->harness->key(vesk_ui::event::Key::Character, ctrl, "a");
    s->harness->type_text(summary);
    const SearchFrames by_summary = search_until_done(*s);
    const auto& listed = git_client::listed_commits(app);
    EXPECT_LE(listed.size(), git_client::kFilterMatchLimit);
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& c) { return c.id == deep; }));
    std::cout << "frames while searching by id: " << by_id.painted_while_searching << ", longest "
              << by_id.longest_ms << " ms; by summary: " << by_summary.painted_while_searching << ", longest "
              << by_summary.longest_ms << " ms\n";
    // The window kept painting while the whole history was searched.
    EXPECT_GE(by_id.painted_while_searching, 2);
    EXPECT_GE(by_summary.painted_while_searching, 2);

    // Escape returns to the newest commits.
    s->harness->key(vesk_ui::event::Key::Escape);
    s->harness->frame();
    EXPECT_FALSE(s->has("git.history-filter"));
    EXPECT_EQ(&git_client::listed_commits(app), &app.snapshot.commits);
}

TEST(HistoryHeader, APressOnTheHeaderNeverReachesARowScrolledUnderIt) {
    test_support::TempDir dir;
    test_support::git_init(dir.path());
    std::ostringstream stream;
    for (int i = 0; i < 30; ++i) {
        const std::string message = "Commit " + std::to_string(i) + "\n";
        stream << "commit refs/heads/main\ncommitter T <t@example.com> " << (1700000000 + i * 60)
               << " +0000\ndata " << message.size() << "\n" << message << "\n";
    }
    test_support::git(dir.path(), {"fast-import", "--quiet"}, stream.str());
    auto s = open_real(dir.path(), 1280, 800);
    auto& app = *s->app;
    app.set_screen(git_client::Screen::History);
    s->settle();
    s->harness->wheel_lines(200, 400, -3);
    s->harness->frame();
    ASSERT_GT(app.commit_list_scroll, 0.0);
    const double header = app.views.header_height;

    // Every point of the header above a scrolled-away row that no header control claims.
    const auto tree = s->tree();
    int pressed = 0;
    for (double x = 20.0; x < 700.0; x += 40.0) {
        const double y = header - 4.0;
        bool control = false;
        for (const auto& child : tree.children) {
            if (child.id.rfind("git.commit:", 0) != 0 && child.bounds.contains(x, y)) control = true;
        }
        if (control) continue;
        const std::size_t before = app.selected_commit;
        s->harness->click(x, y);
        s->harness->frame();
        EXPECT_EQ(app.selected_commit, before) << x;
        ++pressed;
    }
    EXPECT_GT(pressed, 3);
}

}  // namespace
