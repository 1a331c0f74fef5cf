// The window shows the state it acts on: a toggle is drawn flipped in the very
// frame that follows the press, an armed discard does not outlive other
// presses, and keys never go into an input that is not drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "framework/theme.hpp"

using namespace views_test;
using git_client::FocusedInput;
using git_client::PendingDiscard;
using git_client::Screen;
using vesk_ui::event::Key;

namespace {

struct ModifiedRepo {
    test_support::TempDir dir{"gc-window-state"};
    ModifiedRepo() {
        test_support::git_init(dir.path());
        test_support::commit_file(dir.path(), "a.txt", "one\ntwo\nthree\n", "first");
        test_support::write_file(dir / "a.txt", "one\nchanged\nthree\n");
    }
};

TEST(WindowState, TogglesShowTheirNewValueInTheNextFrame) {
    auto s = open_sample();
    s->harness->frame();
    ASSERT_FALSE(s->app->settings.split);
    ASSERT_FALSE(s->app->views.hunk_targets.empty()) << "unified layout draws hunk buttons";

    // One press, one frame: the frame painted the split layout (no hunk buttons there).
    ASSERT_TRUE(s->harness->perform_semantic_action("git.diff-layout", {}));
    EXPECT_TRUE(s->app->settings.split);
    EXPECT_TRUE(s->app->views.hunk_targets.empty());

    s->harness->key(Key::Character, {}, "d");
    EXPECT_FALSE(s->app->settings.split);
    EXPECT_FALSE(s->app->views.hunk_targets.empty());

    const bool syntax = s->app->settings.syntax_highlight;
    ASSERT_TRUE(s->harness->perform_semantic_action("git.syntax-highlight", {}));
    EXPECT_EQ(s->app->settings.syntax_highlight, !syntax);
    EXPECT_EQ(s->state.document().root().get_map("settings").value().get_bool("syntax_highlight").value(), !syntax);
}

TEST(WindowState, AnyOtherPressDisarmsAPendingDiscard) {
    ModifiedRepo repo;
    struct Case {
        const char* name;
        double width;
        std::function<void(Screenful&)> press;
    } cases[] = {
        {"layout control", 1280, [](Screenful& s) { s.activate("git.diff-layout"); }},
        {"syntax toggle", 1280, [](Screenful& s) { s.activate("git.syntax-highlight"); }},
        {"layout key", 1280, [](Screenful& s) { s.harness->key(Key::Character, {}, "d"); }},
        {"navigation toggle", 700, [](Screenful& s) { s.activate("git.navigation-toggle"); }},
        {"status line", 1280, [](Screenful& s) { s.activate("git.status"); }},
        {"commit message", 1280, [](Screenful& s) {
             const auto r = s.rect("git.commit-message");
             s.harness->click((r.x0 + r.x1) / 2.0, (r.y0 + r.y1) / 2.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = open_real(repo.dir.path(), c.width, 800);
        s->settle();
        ASSERT_TRUE(s->activate("git.discard-file"));
        ASSERT_TRUE(s->app->pending_discard.is_file());
        c.press(*s);
        s->settle();
        EXPECT_TRUE(s->app->pending_discard.is_none());
        // The next press on the discard button arms again instead of discarding.
        if (s->has("git.discard-file")) {
            ASSERT_TRUE(s->activate("git.discard-file"));
            EXPECT_TRUE(s->app->pending_discard.is_file());
        }
        EXPECT_EQ(test_support::read_file(repo.dir / "a.txt"), "one\nchanged\nthree\n");
    }
}

TEST(WindowState, HiddenCommitBoxLosesKeyboardFocus) {
    ModifiedRepo repo;
    auto s = open_real(repo.dir.path(), 700, 800);
    ASSERT_TRUE(s->activate("git.navigation-toggle"));
    s->settle();
    ASSERT_TRUE(s->activate("git.commit-message"));
    ASSERT_EQ(s->app->focused_input, FocusedInput::Commit);

    s->app->close_pane();
    s->settle();
    EXPECT_EQ(s->app->focused_input, FocusedInput::None);
    s->harness->key(Key::Character, {}, "2");
    EXPECT_EQ(s->app->screen, Screen::History);
    EXPECT_EQ(s->app->commit_input.text(), "");
}

TEST(WindowState, HunkButtonsDrawnBesideAHiddenPaneHaveBindings) {
    ModifiedRepo repo;
    auto s = open_real(repo.dir.path(), 700, 800);
    s->settle();
    ASSERT_FALSE(s->app->pane_target_open());
    ASSERT_FALSE(s->app->views.hunk_targets.empty());
    ASSERT_TRUE(s->has("git.hunk:0:Toggle"));
    ASSERT_TRUE(s->activate("git.hunk:0:Toggle"));
    EXPECT_EQ(test_support::git(repo.dir.path(), {"diff", "--cached", "--name-only"}), "a.txt\n");
}

}  // namespace

namespace {

TEST(WindowState, EmptyStateIconIsDrawnAsAFork) {
    auto s = open_empty(1280, 800);
    const double cx = 640.0, cy = 0.3 * 800 + 22.0;
    const auto colours = vesk_ui::tokens::colors::Colors::for_theme(vesk_ui::Theme::Light);
    const auto near = [](vesk_ui::Rgba8 p, const vesk_ui::Color& c) {
        return std::abs(int(p.r) - int(c.r())) < 40 && std::abs(int(p.g) - int(c.g())) < 40 &&
               std::abs(int(p.b) - int(c.b())) < 40;
    };
    // The stem and both arm ends carry the accent; between the arms lies the tile.
    EXPECT_TRUE(near(s->harness->pixel(int(cx), int(cy + 5)), colours.accent));
    EXPECT_TRUE(near(s->harness->pixel(int(cx - 7), int(cy - 8)), colours.accent));
    EXPECT_TRUE(near(s->harness->pixel(int(cx + 7), int(cy - 8)), colours.accent));
    EXPECT_FALSE(near(s->harness->pixel(int(cx), int(cy - 8)), colours.accent));
}

}  // namespace

namespace {

TEST(WindowState, AFailureShowsItsCauseOnDemandAndCanBeDismissed) {
    ModifiedRepo repo;
    auto s = open_real(repo.dir.path(), 1280, 800);
    // A name git refuses: the header says what failed, libgit2 says why.
    s->app->branch_input.set_text("bad..name");
    s->app->create_branch_from_input();
    // The branch is made on the worker (its checkout runs hooks); the frame after it concludes shows the failure.
    s->app->settle_reload();
    s->harness->frame();
    ASSERT_TRUE(s->app->status_message);
    EXPECT_EQ(*s->app->status_message, "create branch bad..name");
    const auto cause = s->app->shown_status_cause();
    ASSERT_TRUE(cause);
    EXPECT_NE(cause->find("not valid"), std::string::npos) << *cause;
    EXPECT_EQ(s->node("git.status")->description, *cause);

    // Pressing the status line opens the cause; pressing it again closes it.
    ASSERT_TRUE(s->activate("git.status"));
    EXPECT_TRUE(s->app->status_cause_open);
    ASSERT_TRUE(s->activate("git.status"));
    EXPECT_FALSE(s->app->status_cause_open);

    ASSERT_TRUE(s->has("git.status.dismiss"));
    ASSERT_TRUE(s->activate("git.status.dismiss"));
    EXPECT_FALSE(s->app->status_message);
    EXPECT_FALSE(s->has("git.status.dismiss"));
    EXPECT_EQ(s->node("git.status")->label, "1 pending change");
}

}  // namespace
