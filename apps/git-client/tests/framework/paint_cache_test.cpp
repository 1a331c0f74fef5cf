// Shortcuts the painter takes for speed leave the pixels as direct painting
// does: cards copied from images and tints filled as their blended result.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/composite.hpp"
#include "framework/paint.hpp"

namespace {

using namespace vesk_ui;

int largest_difference(Canvas& a, Canvas& b) {
    int worst = 0;
    for (int y = 0; y < a.device_height(); ++y) {
        for (int x = 0; x < a.device_width(); ++x) {
            const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
        }
    }
    return worst;
}

TEST(PaintCache, CardsLookAsWhenPaintedDirectlyAtEveryScaleAndOffset) {
    const Color background = Color::hex(0xFAFAFA);
    const Color opaque = Color::hex(0xEEF0F4);
    // A translucent card (a lift over whatever is below) blends its inside exactly as a fill does.
    const Color lift = Color::rgba8(20, 30, 60, 40);
    const struct {
        double scale;
        Affine transform;
        Rect rect;
        double radius;
        Color fill;
    } cases[] = {
        {1.0, Affine::identity(), {10, 10, 70, 34}, 4.0, opaque},
        {2.0, Affine::identity(), {10, 10, 70, 34}, 9.0, opaque},
        {2.0, Affine::translate(0.25, 0.75), {10.5, 10.3, 52.2, 30.9}, 6.0, opaque},
        {1.5, Affine::translate(3.0, -2.0), {7.7, 12.1, 80.0, 28.0}, 8.0, opaque},
        {2.0, Affine::identity(), {10, 10, 70, 34}, 4.0, lift},
        {2.0, Affine::translate(0.5, 0.25), {10.2, 10.6, 40.0, 26.0}, 8.0, lift},
    };
    for (const auto& c : cases) {
        Canvas cached(100, 50, c.scale), direct(100, 50, c.scale);
        cached.clear(background);
        direct.clear(background);
        // The first card makes the image; the one compared is copied from it.
        Canvas first(100, 50, c.scale);
        surface::card(first.scene(), c.transform, c.rect, c.radius, c.fill);
        surface::card(cached.scene(), c.transform, c.rect, c.radius, c.fill);
        direct.scene().fill_round(c.transform, c.rect, c.radius, c.fill);
        direct.scene().stroke_round(c.transform, c.rect.inset(0.5), c.radius - 0.5, 1.0, surface::edge_on(c.fill));
        // Fill and edge are blended together first, then onto the background: an
        // antialiased edge pixel may round a step or two apart, nothing more.
        EXPECT_LE(largest_difference(cached, direct), 2) << c.scale << " " << c.rect.x0;
        const int mx = cached.device_width() / 2 - 10, my = int((c.rect.y0 + c.rect.y1) / 2 * c.scale);
        EXPECT_EQ(cached.pixel(mx, my), direct.pixel(mx, my));
    }
}

TEST(PaintCache, TintFilledAsItsResultMatchesTheBlendedTint) {
    const Color backgrounds[] = {Color::hex(0xFFFFFF), Color::hex(0x1E1F22), Color::hex(0xF6F7F9)};
    const Color tints[] = {Color::rgba8(46, 160, 67, 28), Color::rgba8(248, 81, 73, 28), Color::rgba8(9, 105, 218, 72)};
    for (const Color& background : backgrounds) {
        for (const Color& tint : tints) {
            Canvas blended(40, 10, 2.0), filled(40, 10, 2.0);
            blended.clear(background);
            filled.clear(background);
            blended.scene().fill_rect(Affine::identity(), {0, 0, 40, 10}, tint);
            filled.scene().fill_rect(Affine::identity(), {0, 0, 40, 10}, surface::composite_over(tint, background));
            EXPECT_EQ(largest_difference(blended, filled), 0);
        }
    }
}

}  // namespace
