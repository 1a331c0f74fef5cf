// A scrolling picture copied from bands drawn once: the same pixels as drawing
// it in place, at every scale and fraction of a device pixel, and bands are
// drawn again only when what they show changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "framework/band_pictures.hpp"
#include "framework/paint.hpp"

namespace {

using namespace vesk_ui;

// S-curves and straight lines down a strip 200 logical pixels tall, in the
// picture's own coordinates, with row 0 at `origin_y`.
void draw_lines(Scene& scene, const Affine& at, double origin_y, int* calls = nullptr) {
    if (calls) ++*calls;
    const Color colours[] = {Color::rgba8(40, 110, 220), Color::rgba8(30, 150, 70), Color::rgba8(200, 120, 20)};
    for (int i = 0; i < 6; ++i) {
        const double x0 = 8.0 + 9.0 * i, x1 = 8.0 + 9.0 * ((i * 5 + 2) % 6);
        const double y0 = origin_y + 7.3 * i, y1 = origin_y + 150.0 + 11.1 * i;
        Path path;
        path.move_to(x0, y0).cubic_to(x0, (y0 + y1) / 2.0, x1, (y0 + y1) / 2.0, x1, y1);
        paint::stroke_path(scene, at, path, i % 2 ? 1.0 : 2.0, colours[i % 3]);
    }
    paint::bar_v(scene, at, 60.5, origin_y, origin_y + 200.0, 2.0, colours[0]);
}

struct Frame {
    Canvas canvas;
    Frame(double scale) : canvas(70, 90, scale) {}
};

// Paints the picture into a fresh canvas with `bands`, scrolled so row 0 is at
// `origin_y`, on a background; the list shows y 10..80.
void paint_frame(Canvas& canvas, paint::BandPictures& bands, double origin_y, int* calls = nullptr) {
    canvas.clear(Color::rgba8(246, 247, 249));
    const Rect area{0.0, 10.0, 70.0, 80.0};
    bands.paint(canvas.scene(), Affine::identity(), area, origin_y, 23.5, "look",
                [&](Scene& scene, const Affine& at, double, double) { draw_lines(scene, at, origin_y, calls); });
    canvas.finish();
}

int worst_difference(Canvas& a, Canvas& b) {
    int worst = 0;
    for (int y = 0; y < a.device_height(); ++y) {
        for (int x = 0; x < a.device_width(); ++x) {
            const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    }
    return worst;
}

}  // namespace

TEST(BandPictures, CopiesShowWhatDrawingInPlaceShows) {
    for (const double scale : {1.0, 2.0, 1.5}) {
        paint::BandPictures bands;
        paint::BandPictures in_place;
        in_place.enabled = false;
        // Scrolled to whole pixels, half pixels and odd fractions of a pixel.
        for (const double origin_y : {5.0, -12.5, -31.25, 0.3, -47.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", origin " << origin_y);
            Canvas idle(1, 1, scale);
            const auto draw = [&](Scene& scene, const Affine& at, double, double) { draw_lines(scene, at, origin_y); };
            while (bands.prepare(idle.scene(), Affine::identity(), Rect{0.0, 10.0, 70.0, 80.0}, origin_y, 23.5, "look",
                                 draw, 2) > 0) {
            }
            idle.finish();
            Frame copied(scale), drawn(scale);
            int calls = 0;
            paint_frame(copied.canvas, bands, origin_y, &calls);
            EXPECT_EQ(calls, 0) << "every band was kept";
            paint_frame(drawn.canvas, in_place, origin_y);
            // Lines crossing in a band are blended over each other before the
            // background: that rounds a few levels apart, where a line a
            // pixel off is a hundred apart.
            EXPECT_LE(worst_difference(copied.canvas, drawn.canvas), 8);
        }
    }
}

TEST(BandPictures, MissingBandsAreDrawnInPlaceAndKeptOnlyByPrepare) {
    paint::BandPictures bands;
    Frame first(2.0), again(2.0), reference(2.0);
    paint::BandPictures in_place;
    in_place.enabled = false;
    int calls = 0;
    // A frame draws what is missing in place, in one go, and keeps nothing.
    paint_frame(first.canvas, bands, 0.0, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bands.bands_drawn(), 0u);
    paint_frame(reference.canvas, in_place, 0.0);
    EXPECT_LE(worst_difference(first.canvas, reference.canvas), 8);

    Canvas idle(1, 1, 2.0);
    const auto prepare = [&](double origin_y, std::size_t most) {
        return bands.prepare(idle.scene(), Affine::identity(), Rect{0.0, 10.0, 70.0, 80.0}, origin_y, 23.5, "look",
                             [&](Scene& s, const Affine& at, double, double) { draw_lines(s, at, origin_y); }, most);
    };
    EXPECT_EQ(prepare(0.0, 0), 4u);  // bands 0..3 cover y 10..80
    EXPECT_EQ(prepare(0.0, 3), 1u);
    EXPECT_EQ(prepare(0.0, 3), 0u);
    EXPECT_EQ(bands.bands_drawn(), 4u);

    // Scrolled by whole device pixels the bands still fit: nothing is drawn
    // anew but the band coming into view, and the pixels are right.
    calls = 0;
    paint_frame(again.canvas, bands, 0.5, &calls);
    EXPECT_EQ(bands.bands_drawn(), 4u);
    paint_frame(reference.canvas, in_place, 0.5);
    EXPECT_LE(worst_difference(again.canvas, reference.canvas), 8);

    // A different look is a different picture: its bands are missing.
    EXPECT_EQ(bands.prepare(idle.scene(), Affine::identity(), Rect{0.0, 10.0, 70.0, 80.0}, 0.0, 23.5, "other",
                            [&](Scene& s, const Affine& at, double, double) { draw_lines(s, at, 0.0); }, 0),
              4u);
    idle.finish();
}

TEST(BandPictures, PreparingMoreThanItKeepsEnds) {
    // Room for two bands, four asked for: preparing stops instead of making
    // and throwing away the same bands for ever.
    paint::BandPictures bands(2);
    Canvas idle(1, 1, 1.0);
    const auto draw = [&](Scene& s, const Affine& at, double, double) { draw_lines(s, at, 0.0); };
    std::size_t steps = 0;
    while (bands.prepare(idle.scene(), Affine::identity(), Rect{0.0, 10.0, 70.0, 80.0}, 0.0, 23.5, "look", draw, 1) >
               0 &&
           steps < 10) {
        ++steps;
    }
    EXPECT_LT(steps, 10u);
    EXPECT_LE(bands.bands_drawn(), 2u);
    idle.finish();
}
