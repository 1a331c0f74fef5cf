// The window repaints only what changed between frames: on a real repository,
// through scrolling, typing, hovering and screen changes, the pixels it keeps
// are always those of the whole frame painted at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "app/root_view_hooks.hpp"
#include "framework/display_list.hpp"
#include "framework/events.hpp"
#include "framework/paint.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"

using namespace views_test;
using git_client::Screen;

namespace {

// Returns the largest difference in a single red, green or blue channel over all device pixels, so
// 0 means the same colours everywhere. Alpha is not compared. The loops take their bounds from a,
// so b has to be at least as large.
int worst_difference(vesk_ui::Canvas& a, vesk_ui::Canvas& b) {
    int worst = 0;
    for (int y = 0; y < a.device_height(); ++y) {
        for (int x = 0; x < a.device_width(); ++x) {
            const vesk_ui::Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    }
    return worst;
}

}  // namespace

TEST(RetainedFrames, TheWindowKeepsExactlyTheWholeFrameThroughScrollingTypingAndScreenChanges) {
    test_support::TempDir dir;
    const auto work = dir.path() / "work";
    std::filesystem::create_directories(work);
    test_support::git_init(work);
    {
        // The inner scope closes the stream, so the whole file is on disk before git add reads it.
        std::ofstream out(work / "long.rs");
        for (int i = 0; i < 300; ++i) out << "fn f" << i << "() { let x = " << i << "; }\n";
    }
    test_support::git(work, {"add", "long.rs"});
    test_support::git(work, {"commit", "-q", "-m", "Long file"});
    {
        std::ofstream out(work / "long.rs");
        for (int i = 0; i < 300; ++i) out << "fn f" << i << "() { let x = " << (i % 3 ? i : i * 7) << "; }\n";
    }
    constexpr double kWidth = 1000, kHeight = 640, kScale = 2.0;
    auto s = open_real(work, kWidth, kHeight);
    auto& app = *s->app;
    ASSERT_EQ(app.snapshot.unstaged.size(), 1u);
    app.select_file(git_client::ChangeArea::Unstaged, 0);

    const auto colors = vesk_ui::tokens::colors::Colors::light();
    vesk_ui::text_render::TextRenderer text;
    // This canvas and the RetainedFrames object live through all the frames below, while the
    // canvas to compare with is made afresh in each. A region wrongly left unpainted therefore
    // shows up as old pixels here.
    vesk_ui::Canvas kept(int(kWidth), int(kHeight), kScale);
    vesk_ui::RetainedFrames frames;
    const vesk_ui::Rect window{0, 0, kWidth, kHeight};
    const auto frame = [&](const char* what) {
        SCOPED_TRACE(what);
        vesk_ui::Canvas whole(int(kWidth), int(kHeight), kScale);
        // Layout runs before painting so that both canvases are painted from the same up-to-date
        // positions.
        app.layout(window);
        frames.frame(
            kept.scene(), {kWidth, kHeight}, kScale,
            [&](vesk_ui::Scene& scene) {
                // The background goes first, since a repainted area of the kept canvas still holds
                // the last frame's pixels.
                vesk_ui::paint::fill_rect(scene, vesk_ui::Affine::identity(), window, colors.background);
                vesk_ui::PaintContext ctx{scene, vesk_ui::Affine::identity(), text, colors, {kWidth, kHeight}, kScale};
                git_client::root_view::paint(app, ctx);
            },
            &whole.scene());
        kept.finish();
        whole.finish();
        EXPECT_EQ(worst_difference(kept, whole), 0);
        // The damage is summed in window units, not device pixels: the first frame has to give
        // 1000 * 640 = 640,000.
        double area = 0.0;
        for (const auto& r : frames.damage()) area += r.area();
        return area;
    };

    EXPECT_DOUBLE_EQ(frame("first frame"), kWidth * kHeight);
    EXPECT_EQ(frame("nothing changed"), 0.0);
    // At scale 2 this is 274.5 device pixels, so the text lands between pixels and moving the old
    // ones by a whole number would not match.
    app.diff_scroll = 137.25;
    const double scrolled = frame("diff scrolled by a fraction of a pixel");
    EXPECT_GT(scrolled, 0.0);
    EXPECT_LT(scrolled, kWidth * kHeight);
    app.diff_scroll += 500.0;
    frame("scrolled further");
    // The event's position is in device pixels, hence the factor 2; with kScale it means the point
    // (150, 130) of the window.
    app.handle_event(vesk_ui::event::PointerMove{{2 * 150.0, 2 * 130.0}, {}}, kScale);
    frame("pointer over the file list");
    // Focus comes before the text event below, which carries no target of its own.
    app.set_focus(git_client::FocusedInput::Commit);
    frame("commit box focused");
    app.handle_event(vesk_ui::event::TextCommit{"Fix the sums"}, kScale);
    const double typed = frame("typed into the commit box");
    EXPECT_GT(typed, 0.0);
    EXPECT_LT(typed, kWidth * kHeight / 4.0);
    app.set_screen(Screen::History);
    frame("History");
    app.commit_list_scroll = 3.5;
    frame("History scrolled");
    app.set_screen(Screen::Branches);
    frame("Branches");
    app.set_screen(Screen::Changes);
    app.settings.split = true;
    frame("back to Changes, split");
    // The large repaints (the first frame, scrolling, new screens) were
    // painted by two threads, half each.
    EXPECT_GE(frames.areas_split(), 3);
}
