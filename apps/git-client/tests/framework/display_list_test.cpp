// Frames recorded and repainted only where they changed: the kept pixels are
// always the pixels of the whole frame drawn at once, and what did not change
// is not painted again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "framework/band_pictures.hpp"
#include "framework/display_list.hpp"
#include "framework/paint.hpp"
#include "framework/text_render.hpp"

namespace {

using namespace vesk_ui;

constexpr double kWidth = 240, kHeight = 160;

// One state of a small window: a card that moves, a label that changes, a
// clipped list that scrolls, a curve, wrapped text, a turned label and a
// picture copied from bands.
struct Look {
    // The card spans card_x to card_x + 60 and the label starts 8 inside it, so one change moves
    // both. Going from 20 to 31.7, pixels between 20 and 91.7 have to be repainted, the vacated
    // strip included.
    double card_x = 20.0;
    std::string label = "first";
    double list_scroll = 0.0;
    bool caret = true;
    double curve_end = 120.0;
    bool turned = true;  // turned text may touch any pixel: only one thread paints frames with it
};

// Draws from look alone, so the same look must give the same pixels on whichever scene it is
// called with. The opening fill covers the whole window, which leaves no pixel depending on what
// the canvas held before.
void draw_look(Scene& scene, text_render::TextRenderer& text, paint::BandPictures& bands, const Look& look) {
    const Affine id = Affine::identity();
    paint::fill_rect(scene, id, {0, 0, kWidth, kHeight}, Color::rgba8(246, 247, 249));
    surface::card(scene, id, {look.card_x, 12.3, look.card_x + 60.0, 36.3}, 6.0, Color::rgba8(255, 255, 255));
    text.draw_text(scene, look.label, look.card_x + 8.0, 16.0, 13.0f, Color::rgba8(20, 20, 30));
    // A list clipped to its area, scrolled by fractions of a pixel.
    paint::push_clip(scene, id, {10.0, 50.0, 120.0, 150.0});
    // Twelve rows of 18 make 216, over twice the clip's height of 100. Unscrolled, row 6 starts at
    // 158, below the clip's end at 150, so the later rows are drawn but must leave no trace.
    for (int row = 0; row < 12; ++row) {
        const double y = 50.0 + row * 18.0 - look.list_scroll;
        if (row % 3 == 0) paint::fill_rect(scene, id, {10.0, y, 120.0, y + 18.0}, Color::rgba8(220, 240, 225));
        text.draw_text(scene, "row " + std::to_string(row), 14.0, y + 2.0, 12.0f, Color::rgba8(40, 40, 40));
    }
    paint::pop_clip(scene);
    if (look.caret) paint::fill_rect(scene, id, {200.5, 10.0, 201.5, 26.0}, Color::rgba8(40, 110, 220));
    Path curve;
    curve.move_to(140.0, 50.0).cubic_to(140.0, 90.0, 200.0, 80.0, 210.0, look.curve_end);
    paint::stroke_path(scene, id, curve, 2.0, Color::rgba8(200, 120, 20));
    text.draw_text_wrapped(scene, "wrapped text that runs over two lines", 130.0, 128.0, {}, 11.0f, 100.0f,
                           Color::rgba8(90, 90, 90), id);
    if (look.turned) {
        text.draw_text(scene, "turned", 160.0, 20.0, 11.0f, Color::rgba8(120, 20, 20),
                       Affine{0.0, 1.0, -1.0, 0.0, 240.0, -140.0});
    }
    bands.paint(scene, id, {125.0, 40.0, 135.0, 120.0}, 40.0 - look.list_scroll, 10.0, "stripes",
                [](Scene& s, const Affine& at, double y0, double y1) {
                    // Rounds the start down to a multiple of 5 so that a stripe begun above the
                    // requested range is still drawn: y0 = 43 starts at 40 and fills 40 to 45.
                    for (double y = std::floor(y0 / 5.0) * 5.0; y < y1; y += 10.0) {
                        paint::fill_rect(s, at, {125.0, y, 135.0, y + 5.0}, Color::rgba8(60, 60, 200));
                    }
                });
}

// Returns the largest gap found in one channel of one pixel, so 0 means identical images. The
// loops take their bounds from a, so b must be at least as large.
int worst_difference(Canvas& a, Canvas& b) {
    int worst = 0;
    for (int y = 0; y < a.device_height(); ++y) {
        for (int x = 0; x < a.device_width(); ++x) {
            const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                              std::abs(p.a - q.a)});
        }
    }
    return worst;
}

// A plain sum, correct only while the rectangles are disjoint, since a shared part would count
// twice. The overlap check in the first test keeps that true. Areas are in logical units: the
// whole window is 240 * 160 = 38400.
double damaged_area(const RetainedFrames& frames) {
    double area = 0.0;
    for (const Rect& r : frames.damage()) area += r.area();
    return area;
}

}  // namespace

TEST(RetainedFrames, KeptPixelsAreTheWholeFrameDrawnAtOnceAndOnlyChangesArePainted) {
    struct Step {
        const char* what;
        Look look;
        bool small;  // only a small part of the window changed
    };
    // Each look is copied from the one before and then changed in one field, so a step's damage
    // can be traced to that field. back keeps the defaults and undoes all the changes at once.
    Look moved_card, new_label, scrolled, caret_off, curve_moved, back;
    moved_card.card_x = 31.7;
    new_label = moved_card;
    new_label.label = "second, longer";
    scrolled = new_label;
    scrolled.list_scroll = 7.25;
    caret_off = scrolled;
    caret_off.caret = false;
    curve_moved = caret_off;
    curve_moved.curve_end = 100.0;
    // The order matters, because each step is compared with the frame the step before it left. The
    // list is not marked small: its clip alone is 110 by 100 = 11000, above the limit of 9600
    // checked below.
    const Step steps[] = {
        {"first frame", Look{}, false},          {"nothing changed", Look{}, true},
        {"card moved", moved_card, true},        {"label changed", new_label, true},
        {"list scrolled", scrolled, false},      {"caret off", caret_off, true},
        {"curve moved", curve_moved, false},     {"back to the start", back, false},
    };
    // Painted by one thread, then with every area split between two (the
    // wrapped text, which only the painting thread may draw, decides which
    // half the helper takes).
    for (const bool two_threads : {false, true}) {
        for (const double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (two_threads ? ", two threads" : ""));
            text_render::TextRenderer text;
            paint::BandPictures bands(8);
            // Lives through all the steps, unlike the two canvases made inside the loop: areas
            // that are not repainted must still hold the pixels of earlier steps.
            Canvas kept(int(kWidth), int(kHeight), scale);
            RetainedFrames frames;
            if (two_threads) frames.split_from(0);
            for (const Step& step : steps) {
                SCOPED_TRACE(step.what);
                Look look = step.look;
                // Overrides the table, where turned is true throughout, and the same look then
                // goes to the recorded and the direct drawing.
                look.turned = !two_threads;
                Canvas whole(int(kWidth), int(kHeight), scale);
                Canvas direct(int(kWidth), int(kHeight), scale);
                frames.frame(
                    kept.scene(), {kWidth, kHeight}, scale, [&](Scene& s) { draw_look(s, text, bands, look); },
                    &whole.scene());
                kept.finish();
                whole.finish();
                // Drawn straight onto a canvas, without recording.
                draw_look(direct.scene(), text, bands, look);
                direct.finish();
                // No tolerance here: a damage rectangle one pixel too small would leave a stale
                // pixel in kept and show up as a difference.
                EXPECT_EQ(worst_difference(kept, direct), 0);
                EXPECT_EQ(worst_difference(whole, direct), 0);
                // Wrapped in std::string because comparing the const char* directly would compare
                // addresses, not text.
                if (std::string(step.what) == "nothing changed") {
                    EXPECT_TRUE(frames.damage().empty());
                } else if (step.small) {
                    EXPECT_GT(damaged_area(frames), 0.0);
                    // A quarter of the window is 9600, so repainting everything cannot pass for a
                    // small change.
                    EXPECT_LT(damaged_area(frames), kWidth * kHeight / 4.0);
                }
                // Whole device pixels, within the window, none overlapping another.
                for (std::size_t i = 0; i < frames.damage().size(); ++i) {
                    const Rect& r = frames.damage()[i];
                    // At scale 1.5 an edge at 20 lies on device pixel 30 and passes, while one at
                    // 20.5 would give 30.75 and fail.
                    for (const double v : {r.x0, r.y0, r.x1, r.y1}) EXPECT_DOUBLE_EQ(v * scale, std::round(v * scale));
                    EXPECT_GE(r.x0, 0.0);
                    EXPECT_LE(r.x1, kWidth);
                    for (std::size_t j = i + 1; j < frames.damage().size(); ++j) {
                        const Rect& o = frames.damage()[j];
                        // The comparisons are strict, so rectangles that only share an edge pass:
                        // with 0..10 beside 10..20, 10 < 10 is false.
                        EXPECT_FALSE(r.x0 < o.x1 && o.x0 < r.x1 && r.y0 < o.y1 && o.y0 < r.y1);
                    }
                }
            }
            if (two_threads) {
                EXPECT_GE(frames.areas_split(), 6);
            }
        }
    }
}

TEST(RetainedFrames, ANewSizeOrScaleOrInvalidatingRepaintsEverything) {
    text_render::TextRenderer text;
    paint::BandPictures bands(8);
    RetainedFrames frames;
    // The picture is the same in each call, so damage can only come from what the test changes
    // around it.
    const auto draw = [&](Scene& s) { draw_look(s, text, bands, Look{}); };
    Canvas one(int(kWidth), int(kHeight), 1.0);
    frames.frame(one.scene(), {kWidth, kHeight}, 1.0, draw);
    // The second, identical frame must report no damage, which shows that the full damage after
    // invalidate() is caused by that call.
    frames.frame(one.scene(), {kWidth, kHeight}, 1.0, draw);
    EXPECT_TRUE(frames.damage().empty());
    frames.invalidate();
    frames.frame(one.scene(), {kWidth, kHeight}, 1.0, draw);
    EXPECT_DOUBLE_EQ(damaged_area(frames), kWidth * kHeight);
    Canvas two(int(kWidth), int(kHeight), 2.0);
    frames.frame(two.scene(), {kWidth, kHeight}, 2.0, draw);
    EXPECT_DOUBLE_EQ(damaged_area(frames), kWidth * kHeight);
    // Only the height differs from the frame before, as the scale stays at 2. The expected area is
    // 240 * 170 = 40800, although draw_look still paints just the upper 160.
    Canvas taller(int(kWidth), int(kHeight) + 10, 2.0);
    frames.frame(taller.scene(), {kWidth, kHeight + 10}, 2.0, draw);
    EXPECT_DOUBLE_EQ(damaged_area(frames), kWidth * (kHeight + 10));
}
