// Shapes, clips, transforms, text and buttons, checked on rendered pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <iterator>

#include "framework/cubic.hpp"
#include "framework/headless/frame_harness.hpp"
#include "framework/paint.hpp"
#include "framework/text_render.hpp"
#include "framework/widget/avatar.hpp"
#include "framework/widget/button.hpp"
#include "probe_app.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vesk_ui;
// Shared by the tests below. The pixel constants have alpha 255 because the canvases are cleared
// to opaque white before painting.
const Affine kId = Affine::identity();
const Color kRed = Color::rgba8(255, 0, 0);
const Color kBlue = Color::rgba8(0, 0, 255);
const Rgba8 kRedPx{255, 0, 0, 255};
const Rgba8 kBluePx{0, 0, 255, 255};
const Rgba8 kWhitePx{255, 255, 255, 255};

TEST(Paint, ClipLayersLimitFillsAndNest) {
    Canvas canvas(100, 100);
    canvas.clear(Color::white());
    Scene& s = canvas.scene();
    // The clips intersect: 10..50 and 30..90 leave 30..50 for the blue fill. Point 20 sees only
    // the outer clip and stays red, 40 lies in both, and 55 is inside the inner one alone and
    // stays white. Each push needs its pop, or the last fill at 60..70 would be cut away.
    paint::push_clip(s, kId, {10, 10, 50, 50});
    paint::fill_rect(s, kId, {0, 0, 100, 100}, kRed);
    paint::push_clip(s, kId, {30, 30, 90, 90});
    paint::fill_rect(s, kId, {0, 0, 100, 100}, kBlue);
    EXPECT_EQ(s.clip_depth(), 2);
    paint::pop_clip(s);
    paint::pop_clip(s);
    EXPECT_EQ(s.clip_depth(), 0);
    paint::fill_rect(s, kId, {60, 60, 70, 70}, kRed);  // no clip any more
    EXPECT_EQ(canvas.pixel(5, 5), kWhitePx);
    EXPECT_EQ(canvas.pixel(20, 20), kRedPx);
    EXPECT_EQ(canvas.pixel(40, 40), kBluePx);  // inside both layers
    EXPECT_EQ(canvas.pixel(55, 55), kWhitePx);  // outside the outer layer
    EXPECT_EQ(canvas.pixel(65, 65), kRedPx);
}

TEST(Paint, TransformAppliesToShapesAndClips) {
    Canvas canvas(100, 100);
    canvas.clear(Color::white());
    Scene& s = canvas.scene();
    // The right-hand factor applies first: x = 10 is scaled to 20 and then moved to 60. The other
    // order would give (10 + 40) * 2 = 100.
    const Affine moved_scaled = Affine::translate(40, 0) * Affine::scale(2);
    paint::fill_rect(s, moved_scaled, {0, 0, 10, 10}, kRed);  // covers x 40..60, y 0..20
    // The clip has a transform of its own and keeps it, whatever transform later fills use.
    paint::push_clip(s, Affine::translate(50, 50), {0, 0, 10, 10});
    paint::fill_rect(s, kId, {0, 0, 100, 100}, kBlue);  // only 50..60 survives
    paint::pop_clip(s);
    EXPECT_EQ(canvas.pixel(45, 15), kRedPx);
    EXPECT_EQ(canvas.pixel(35, 5), kWhitePx);
    EXPECT_EQ(canvas.pixel(61, 5), kWhitePx);
    EXPECT_EQ(canvas.pixel(55, 55), kBluePx);
    EXPECT_EQ(canvas.pixel(45, 45), kWhitePx);
    EXPECT_EQ(canvas.pixel(65, 65), kWhitePx);
}

TEST(Paint, DeviceScaleDoublesPixelsAndKeepsHairlinesWhole) {
    // Sizes and shapes are given in logical units but pixel() takes device pixels. At scale 2 the
    // rectangle 0..10 covers device pixels 0 to 19.
    Canvas canvas(50, 40, 2.0);
    EXPECT_EQ(canvas.device_width(), 100);
    EXPECT_EQ(canvas.device_height(), 80);
    canvas.clear(Color::white());
    Scene& s = canvas.scene();
    paint::fill_rect(s, kId, {0, 0, 10, 10}, kRed);
    // y = 30.4 is 60.8 in device pixels, yet the line has to fill rows 60 and 61 exactly instead
    // of spreading over three.
    paint::hairline_h(s, kId, 20, 40, 30.4, kBlue);
    EXPECT_EQ(canvas.pixel(19, 19), kRedPx);
    EXPECT_EQ(canvas.pixel(21, 21), kWhitePx);
    // One logical pixel: two full device rows, nothing blurred around them.
    EXPECT_EQ(canvas.pixel(50, 60), kBluePx);
    EXPECT_EQ(canvas.pixel(50, 61), kBluePx);
    EXPECT_EQ(canvas.pixel(50, 59), kWhitePx);
    EXPECT_EQ(canvas.pixel(50, 62), kWhitePx);
}

TEST(Paint, FractionalRectanglesLandOnWholePixels) {
    Canvas canvas(40, 40);
    canvas.clear(Color::white());
    // The edges 10.3 and 11.2 land on 10 and 11, which fills row 10 alone. For the next rectangle
    // both edges would land on 20 and leave nothing, but a thin rule must not vanish, so it still
    // gets row 20.
    paint::fill_rect(canvas.scene(), kId, {10, 10.3, 20, 11.2}, kRed);   // a 0.9-px rule
    paint::fill_rect(canvas.scene(), kId, {10, 20.4, 20, 20.45}, kBlue);  // thinner than a pixel
    EXPECT_EQ(canvas.pixel(15, 10), kRedPx);
    EXPECT_EQ(canvas.pixel(15, 9), kWhitePx);
    EXPECT_EQ(canvas.pixel(15, 11), kWhitePx);
    EXPECT_EQ(canvas.pixel(15, 20), kBluePx);
    EXPECT_EQ(canvas.pixel(15, 21), kWhitePx);
}

TEST(Paint, StrokedPathsHaveRoundCapsAndFollowCurves) {
    Canvas canvas(100, 100);
    canvas.clear(Color::white());
    Scene& s = canvas.scene();
    Path line;
    line.move_to(20, 20).line_to(80, 20);
    // The width of 10 reaches 5 to each side of y = 20, and the round cap reaches 5 beyond the end
    // at x = 20, so pixel 17 is covered.
    paint::stroke_path(s, kId, line, 10, kRed);
    Path curve;
    // At t = 0.5 a cubic is (p0 + 3 p1 + 3 p2 + p3) / 8: x = (10 + 30 + 270 + 90) / 8 = 50 and y =
    // (90 + 30 + 30 + 90) / 8 = 30, the pixel checked below.
    curve.move_to(10, 90).cubic_to(10, 10, 90, 10, 90, 90);
    paint::stroke_path(s, kId, curve, 4, kBlue);
    EXPECT_EQ(canvas.pixel(17, 20), kRedPx);  // the round cap reaches past the end point
    EXPECT_EQ(canvas.pixel(50, 17), kRedPx);
    EXPECT_EQ(canvas.pixel(50, 27), kWhitePx);
    EXPECT_EQ(canvas.pixel(50, 50), kWhitePx);
    EXPECT_EQ(canvas.pixel(50, 30), kBluePx);  // the curve's midpoint at t = 0.5
    Path tri;
    // The long side runs along x = y, so (90, 65) lies inside and its mirror image (65, 90)
    // outside.
    tri.move_to(60, 60).line_to(95, 60).line_to(95, 95).close();
    paint::fill_path(s, kId, tri, kRed);
    EXPECT_EQ(canvas.pixel(90, 65), kRedPx);
    EXPECT_EQ(canvas.pixel(65, 90), kWhitePx);
}

TEST(Paint, RoundedRectanglesAndCardsHaveCornersAndEdges) {
    Canvas canvas(100, 100);
    canvas.clear(Color::white());
    Scene& s = canvas.scene();
    // The corner's circle is centred on (12, 12). The middle of pixel (1, 1) is 10.5 away on both
    // axes, about 14.8 in all, so it lies beyond the radius and stays white.
    paint::fill_round(s, kId, {0, 0, 40, 40}, 12, kRed);
    EXPECT_EQ(canvas.pixel(1, 1), kWhitePx);
    EXPECT_EQ(canvas.pixel(20, 20), kRedPx);
    const Color fill = Color::hex(0xF0F0F0);
    surface::card(canvas.scene(), kId, {50, 50, 90, 90}, 6, fill);
    const Color edge = surface::edge_on(fill);
    EXPECT_NE(edge, fill);
    EXPECT_EQ(canvas.pixel(70, 70), (Rgba8{fill.r(), fill.g(), fill.b(), 255}));
    EXPECT_NE(canvas.pixel(70, 50), canvas.pixel(70, 70));  // the hairline edge
}

TEST(Text, MeasuresWeightsStylesElisionAndWrapping) {
    text_render::TextRenderer tr;
    const auto regular = tr.measure("Hello, world", 13);
    EXPECT_GT(regular.width, 40.0f);
    EXPECT_GT(regular.height, 12.0f);
    EXPECT_GT(tr.measure_weighted("Hello, world", 3, 13).width, regular.width);
    EXPECT_GT(tr.measure("Hello, world", 20).width, regular.width);
    const TextStyle code = TextStyle::with_family(FontFamily::Code);
    // The code font gives all characters one advance, so narrow and wide letters measure the same;
    // the default font does not.
    EXPECT_FLOAT_EQ(tr.measure_styled("iiii", code, 12).width, tr.measure_styled("MMMM", code, 12).width);
    EXPECT_LT(tr.measure("iiii", 12).width, tr.measure("MMMM", 12).width);

    const std::string cut = tr.elide_to_width("a rather long repository name", 13, 80);
    EXPECT_LE(tr.measure(cut, 13).width, 80.0f);
    // The ellipsis is a single character but takes three bytes in UTF-8, hence the last three
    // bytes of the string.
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    EXPECT_EQ(tr.elide_to_width("short", 13, 200), "short");

    const auto one_line = tr.measure_wrapped("word word word word word word", {}, 13, 1000);
    const auto wrapped = tr.measure_wrapped("word word word word word word", {}, 13, 80);
    // More than 2.5 line heights means at least three lines. In the same way, the 1.5 below shows
    // that a newline starts a second line even when the width would hold both letters.
    EXPECT_GT(wrapped.height, 2.5f * one_line.height);
    EXPECT_LE(wrapped.width, 80.0f);
    EXPECT_GT(tr.measure_wrapped("a\nb", {}, 13, 1000).height, 1.5f * one_line.height);
}

TEST(Text, DrawnTextStaysInItsMeasuredBox) {
    text_render::TextRenderer tr;
    Canvas canvas(200, 60);
    canvas.clear(Color::white());
    tr.draw_text_weighted(canvas.scene(), "Git Client", 20, 10, 2, 16, Color::black());
    const auto box = tr.measure_weighted("Git Client", 2, 16);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Black on white: a pixel counts as inked when it is darker than half way.
            const bool inked = canvas.pixel(x, y).r < 128;
            // The box gets one pixel of slack on each side, because antialiased glyph edges and
            // the fractional measure may reach just past it.
            const bool in_box = x >= 19 && x <= 21 + box.width && y >= 9 && y <= 11 + box.height;
            (in_box ? inside : outside) += inked ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

// Text is copied from a cached image of its pixels, cut to the glyphs' ink;
// it must land where glyphs drawn directly (here through the wrapping layout,
// which has no image) do and look the same, at every device scale and under a
// translation, whatever margin of blank space or overhang the text has.
TEST(Text, RepeatedDrawingLooksLikeTheFirst) {
    for (const double scale : {1.0, 2.0}) {
        for (const std::string_view text : {"Stage hunk 12 ÄÖ", "   gjpqy_|   ", "Ĳ\"'`,.", "    "}) {
            SCOPED_TRACE(testing::Message() << scale << " " << text);
            text_render::TextRenderer tr;
            const Affine moved = Affine::translate(7, 3);
            const Color ink = Color::rgba8(20, 40, 160);
            // Both ways draw the same text at the same place on a new canvas and return its device
            // pixels. The limit of 1000 is wider than any of the texts, so the wrapping layout
            // keeps them on one line.
            auto draw = [&](bool direct) {
                Canvas canvas(220, 50, scale);
                canvas.clear(Color::white());
                if (direct) {
                    tr.draw_text_wrapped(canvas.scene(), text, 12, 8, TextStyle::code(), 14, 1000.0f, ink, moved);
                } else {
                    tr.draw_text_styled(canvas.scene(), text, 12, 8, TextStyle::code(), 14, ink, moved);
                }
                std::vector<Rgba8> pixels;
                for (int y = 0; y < canvas.device_height(); ++y) {
                    for (int x = 0; x < canvas.device_width(); ++x) pixels.push_back(canvas.pixel(x, y));
                }
                return pixels;
            };
            const auto first = draw(true);
            // The order matters: this result is thrown away because only the next call is sure to
            // copy an image that already exists.
            draw(false);  // makes the image
            const auto cached = draw(false);
            ASSERT_EQ(first.size(), cached.size());
            int inked = 0;
            int cached_inked = 0;
            int worst = 0;
            for (std::size_t i = 0; i < first.size(); ++i) {
                // The ink has red 20 on white 255, so a limit of 200 also counts pixels that a
                // glyph covers only in part.
                if (first[i].r < 200) ++inked;
                if (cached[i].r < 200) ++cached_inked;
                worst = std::max({worst, std::abs(first[i].r - cached[i].r), std::abs(first[i].g - cached[i].g),
                                  std::abs(first[i].b - cached[i].b)});
            }
            if (text.find_first_not_of(' ') == std::string_view::npos) {
                EXPECT_EQ(cached_inked, 0);  // blank text draws nothing
            } else {
                // Ink grows with the area: 10 pixels at scale 1 correspond to 40 at scale 2.
                EXPECT_GT(inked, 10 * scale * scale);
                // Allows five percent and two pixels more, so 200 inked pixels may differ by 12.
                EXPECT_NEAR(cached_inked, inked, inked / 20 + 2);
            }
            EXPECT_LE(worst, 64);  // same glyphs, same place; only the blending may differ slightly
        }
    }
}

// Long lines of code are drawn from their visible columns and a few more
// (the diff draws 8 past each edge): the code font joins characters into
// ligatures and contextual forms, and a cut that close to the edge must leave
// every visible pixel as the whole line has it.
TEST(Text, CodeCutEightColumnsPastAnEdgeLooksWholeUpToTheEdge) {
    const std::string line =
        "if a => b && c != d || e <= f ==> g !== h -> i <-> j :: k |> l <!-- m --> n ### o ... p === q //";
    for (const double scale : {1.0, 2.0}) {
        text_render::TextRenderer tr;
        // Valid for the whole line because the code font has one advance; multiplying it by a
        // column gives that column's x.
        const double advance = tr.measure_styled("0", TextStyle::code(), 13).width;
        const int width = static_cast<int>(advance * double(line.size())) + 20;
        // Clips at the edge before drawing, so the whole and the cut text are compared only where
        // both should be visible.
        auto draw = [&](std::string_view text, double edge) {
            Canvas canvas(width, 24, scale);
            canvas.clear(Color::white());
            paint::push_clip(canvas.scene(), Affine::identity(), {0, 0, edge, 24});
            tr.draw_text_styled(canvas.scene(), text, 4, 4, TextStyle::code(), 13, Color::black());
            paint::pop_clip(canvas.scene());
            std::vector<Rgba8> pixels;
            for (int y = 0; y < canvas.device_height(); ++y) {
                for (int x = 0; x < canvas.device_width(); ++x) pixels.push_back(canvas.pixel(x, y));
            }
            return pixels;
        };
        // Stops while the cut is still shorter than the line, since a cut of full length would
        // compare the line with itself.
        for (std::size_t edge_column = 1; edge_column + 8 < line.size(); ++edge_column) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", edge at column " << edge_column);
            const double edge = 4 + advance * double(edge_column);
            // Compares all pixels without tolerance: a ligature broken by the cut must not change
            // even the blending left of the edge.
            EXPECT_TRUE(draw(line, edge) == draw(std::string_view(line).substr(0, edge_column + 8), edge));
        }
    }
}

// Paints the button on the theme's background and samples 4 in from its left side at half height,
// away from the centred area where the label would be. For the rectangle 10..110 by 5..35 that is
// pixel (14, 20).
Rgba8 button_pixel(const widget::button::ButtonDescription& d, const tokens::colors::Colors& colors) {
    text_render::TextRenderer tr;
    Canvas canvas(120, 40);
    canvas.clear(colors.background);
    widget::button::Button::paint(tr, canvas.scene(), colors, d);
    return canvas.pixel(static_cast<int>(d.rect.x0) + 4, static_cast<int>(d.rect.center().y));
}

// Drops the colour's own alpha, so it gives the right expectation only for theme colours that are
// themselves opaque.
Rgba8 opaque(const Color& c) { return {c.r(), c.g(), c.b(), 255}; }

TEST(ButtonPaint, StatesAndTonesLookDifferent) {
    const auto colors = tokens::colors::Colors::light();
    // One description is changed step by step, so each check depends on the fields left by the one
    // before. That is why hovered and disabled are switched off again before the next state.
    widget::button::ButtonDescription d;
    d.rect = {10, 5, 110, 35};
    d.label = "Commit";
    d.emphasis = 2;
    d.tone = 1;
    const Rgba8 primary = button_pixel(d, colors);
    EXPECT_EQ(primary, opaque(colors.accent));
    d.hovered = true;
    const Rgba8 hovered = button_pixel(d, colors);
    EXPECT_NE(hovered, primary);
    d.hovered = false;
    d.disabled = true;
    const Rgba8 disabled = button_pixel(d, colors);
    EXPECT_NE(disabled, primary);
    EXPECT_GT(disabled.r + disabled.g + disabled.b, primary.r + primary.g + primary.b);  // faded towards the page
    d.disabled = false;
    d.emphasis = 1;
    d.tone = 0;
    EXPECT_EQ(button_pixel(d, colors), opaque(colors.background));  // quiet: no fill until hovered
    d.hovered = true;
    EXPECT_NE(button_pixel(d, colors), opaque(colors.background));
    d.hovered = false;
    // emphasis is still 1 here, and yet the danger tone is filled without hovering, unlike tone 0
    // just above.
    d.tone = 2;
    EXPECT_EQ(button_pixel(d, colors), opaque(colors.danger));
    d.tone = 4;
    EXPECT_EQ(button_pixel(d, colors), opaque(colors.surface));
    // An empty rectangle draws nothing.
    d.rect = {};
    EXPECT_EQ(button_pixel(widget::button::ButtonDescription{}, colors), opaque(colors.background));
}

TEST(AvatarTest, InitialsFromNames) {
    using widget::avatar::Avatar;
    EXPECT_EQ(Avatar::initials_for_name("Ada Lovelace"), "AL");
    // Only the first and last words count, so the middle name is skipped. Letters are upper-cased
    // as whole characters, which matters for the two-byte é below, and a name without a letter
    // gives "?".
    EXPECT_EQ(Avatar::initials_for_name("grace brewster hopper"), "GH");
    EXPECT_EQ(Avatar::initials_for_name("linus"), "L");
    EXPECT_EQ(Avatar::initials_for_name("  émile  zola "), "ÉZ");
    EXPECT_EQ(Avatar::initials_for_name(""), "?");
    EXPECT_EQ(Avatar::initials_for_name("-- !!"), "?");
}

// PNG stores numbers with the highest byte first. The cast to uint8_t comes first because char may
// be signed: in 423 = 0x01A7, the byte 0xA7 would otherwise turn negative and fill the upper bits.
// The caller must make sure that four bytes follow at.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

TEST(Headless, RenderPngIsEightBitRgbaOfTheLogicalSize) {
    test_support::TempDir dir;
    State state = State::create();
    fw_test::ProbeApp app;
    for (const Theme theme : {Theme::Light, Theme::Dark}) {
        auto harness = FrameHarness::new_with_theme(state, app, 423, 277, theme);
        // Both themes write to the same path, so the second picture must replace the first
        // completely.
        const auto path = dir.path() / "shot.png";
        ASSERT_TRUE(harness.render_png(path));
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration.
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The signature takes 8 bytes and the IHDR chunk 25. All offsets read below lie within
        // these 33 bytes, so this must stop the test before they are used.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(be32(png, 16), 423u);
        EXPECT_EQ(be32(png, 20), 277u);
        EXPECT_EQ(png[24], 8);  // bit depth
        EXPECT_EQ(png[25], 6);  // RGBA
        const auto bg = tokens::colors::Colors::for_theme(theme).background;
        // The point (415, 250) is close to the right and bottom edges of the 423 by 277 picture,
        // where the page background must show.
        EXPECT_EQ(harness.pixel(470 / 2 + 180, 250), opaque(bg));
    }
    auto harness = FrameHarness::new_with_theme(state, app, 100, 100, Theme::Light);
    // The folder is not created on the way; the failure comes back as a false result.
    EXPECT_FALSE(harness.render_png(dir.path() / "missing-folder" / "shot.png"));
}

}  // namespace

// A vertical bar looks exactly like the middle of a stroked line of the same
// width, whether its sides fall on whole device pixels (a plain fill) or
// between them (a blended fill), at device scale 1 and 2.
// x where `curve` (y monotonic) passes height `y`.
double x_at_height(const Cubic& curve, double y) {
    // The direction decides which half to keep, so the search works for curves running up as well
    // as down.
    const bool rising = curve.p3.y >= curve.p0.y;
    double lo = 0.0, hi = 1.0;
    // Eighty halvings shrink the interval below what a double can tell apart, so the result is as
    // exact as the type allows.
    for (int i = 0; i < 80; ++i) {
        // On a rising curve a point still short of y means the crossing lies later, so lo moves
        // up; on a falling curve the same comparison moves hi. A height outside the curve ends up
        // at one of its ends.
        const double mid = (lo + hi) / 2.0;
        ((point_at(curve, mid).y < y) == rising ? lo : hi) = mid;
    }
    return point_at(curve, lo).x;
}

TEST(Cubic, StretchBetweenHeightsIsTheSameCurveCutAtThem) {
    // The S-curves of a history graph's edges, downwards and upwards, and
    // bands that cut one end, both, neither or miss the curve.
    const Cubic down{{10, -5000}, {10, 0}, {90, 0}, {90, 5000}};
    const Cubic up{{90, 5000}, {90, 0}, {10, 0}, {10, -5000}};
    const Cubic short_one{{0, 10}, {0, 20}, {40, 20}, {40, 30}};
    struct Case {
        Cubic curve;
        double top, bottom;
        bool reaches;
    };
    // The bands 6000..7000 and -9000..-5001 lie just outside the curves' heights of -5000 to 5000
    // and must give nothing. The one from -6000 to 200 keeps the curve's own upper end and cuts
    // only the lower.
    const Case cases[] = {{down, -100, 300, true},      {up, -100, 300, true},   {down, -6000, 200, true},
                          {down, 4000, 9000, true},     {down, 6000, 7000, false}, {up, -9000, -5001, false},
                          {short_one, 0, 100, true},    {short_one, 15, 25, true}, {short_one, 12, 12.5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve from y " << c.curve.p0.y << ", band " << c.top << ".." << c.bottom);
        const auto part = cubic_between_heights(c.curve, c.top, c.bottom);
        ASSERT_EQ(part.has_value(), c.reaches);
        if (!part) continue;
        const double lo = std::min(c.curve.p0.y, c.curve.p3.y), hi = std::max(c.curve.p0.y, c.curve.p3.y);
        // A curve wholly inside the band must come back unchanged to the last bit, so this
        // comparison has no tolerance.
        if (lo >= c.top && hi <= c.bottom) {
            EXPECT_EQ(*part, c.curve);
        }
        // Same direction, ends at the band's edges (or the curve's own), and
        // every point of it on the whole curve.
        EXPECT_EQ(part->p3.y >= part->p0.y, c.curve.p3.y >= c.curve.p0.y);
        // The stretch covers the overlap of curve and band. Cutting down at 4000..9000 gives ends
        // at 4000, the band's edge, and 5000, the curve's own end.
        EXPECT_NEAR(std::min(part->p0.y, part->p3.y), std::max(lo, c.top), 1e-6);
        EXPECT_NEAR(std::max(part->p0.y, part->p3.y), std::min(hi, c.bottom), 1e-6);
        // The same t means different points on the stretch and on the whole curve, so the 17
        // samples are compared by height instead.
        for (int i = 0; i <= 16; ++i) {
            const Point p = point_at(*part, i / 16.0);
            EXPECT_NEAR(p.x, x_at_height(c.curve, p.y), 1e-6) << "at " << i << "/16";
        }
    }
}

TEST(Paint, StrokingOnlyTheShownStretchOfALongCurveDrawsTheSame) {
    const Cubic whole{{8, -4000}, {8, 30}, {52, 30}, {52, 4000}};
    for (const double scale : {1.0, 2.0}) {
        Canvas all(60, 60, scale);
        Canvas cut(60, 60, scale);
        const auto stroke = [](Canvas& canvas, const Cubic& c) {
            canvas.clear(Color::white());
            paint::push_clip(canvas.scene(), kId, {0, 0, 60, 60});
            Path path;
            path.move_to(c.p0.x, c.p0.y).cubic_to(c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
            paint::stroke_path(canvas.scene(), kId, path, 2.0, kBlue);
            paint::pop_clip(canvas.scene());
            canvas.finish();
        };
        stroke(all, whole);
        // The band reaches 4 past the canvas on both sides. The line is 2 wide and its round caps
        // reach only 1 beyond the cut ends, so neither the ends nor the caps can be seen.
        stroke(cut, *cubic_between_heights(whole, -4.0, 64.0));
        int worst = 0;
        for (int y = 0; y < all.device_height(); ++y) {
            for (int x = 0; x < all.device_width(); ++x) {
                const Rgba8 a = all.pixel(x, y), b = cut.pixel(x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        }
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        // The whole curve is flattened into coarser segments than its short
        // stretch: edges may sit a fraction of a pixel apart, no more.
        EXPECT_LE(worst, 48);
        // Two blank canvases would also match, so the line itself is looked for at the top, middle
        // and bottom. White has red 255 and blue has 0, so a value below 60 means the pixel is
        // mostly covered.
        for (const int y : {0, 30, 59}) {
            const int x = static_cast<int>(x_at_height(whole, y + 0.5) * scale);
            EXPECT_LT(cut.pixel(x, static_cast<int>((y + 0.5) * scale)).r, 60) << "line missing at y " << y;
        }
    }
}

TEST(Paint, VerticalBarLooksLikeTheMiddleOfAStrokedLine) {
    struct Case {
        double scale, x, width;
    };
    // x is the bar's centre, so its sides lie half a width away. At scale 1, x = 20 with width 2
    // spans 19 to 21, whole pixels, while width 1 spans 19.5 to 20.5 and needs blending.
    const Case cases[] = {{1, 20.0, 2.0}, {2, 20.0, 2.0}, {2, 20.5, 1.0}, {1, 20.5, 1.0},
                          {1, 20.0, 1.0}, {1, 20.25, 2.0}, {2, 20.3, 1.0}};
    for (const Case& c : cases) {
        Canvas bar(40, 40, c.scale);
        Canvas stroke(40, 40, c.scale);
        bar.clear(Color::white());
        stroke.clear(Color::white());
        paint::bar_v(bar.scene(), kId, c.x, 0.0, 40.0, c.width, kBlue);
        Path line;
        // Runs 10 past the canvas at both ends, which keeps the round caps out of the picture.
        line.move_to(c.x, -10.0).line_to(c.x, 50.0);
        paint::stroke_path(stroke.scene(), kId, line, c.width, kBlue);
        bar.finish();
        stroke.finish();
        int differing = 0;
        int worst = 0;
        for (int y = 0; y < bar.device_height(); ++y) {
            for (int x = 0; x < bar.device_width(); ++x) {
                const Rgba8 a = bar.pixel(x, y);
                const Rgba8 b = stroke.pixel(x, y);
                const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                differing += d > 0;
                worst = std::max(worst, d);
            }
        }
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", x " << c.x << ", width " << c.width);
        // Testing the left side is enough, because width times scale is a whole number in every
        // case of the table. With x = 20.3, width 1 and scale 2 the side is at 19.8 * 2 = 39.6, so
        // that bar is blended.
        const bool on_pixels = std::abs(std::round((c.x - c.width / 2.0) * c.scale) - (c.x - c.width / 2.0) * c.scale) < 1e-9;
        if (on_pixels) {
            EXPECT_EQ(differing, 0);
        } else {
            // Blended edges: no more than rounding apart.
            EXPECT_LE(worst, 3);
        }
        // And the bar is there: its centre column is blue.
        EXPECT_GT(bar.pixel(static_cast<int>(c.x * c.scale), 20).b, 200);
    }
}

TEST(Paint, LargeRoundedFillAndEdgeAreTheirOutlineWithoutSeams) {
    // Large rounded rectangles are filled and stroked in three bands (corner
    // rows as the outline, the rows between as rectangles): the same pixels
    // as the outline filled or stroked whole, no row painted twice or left out.
    const Rect rect{10.3, 7.6, 130.7, 98.3};
    // k is about 4.42, which puts each corner's control points 8 - 4.42 = 3.58 away from the sharp
    // corner.
    const double r = 8.0, k = 0.5522847498 * r;  // the quarter circle as a cubic
    Path outline;
    outline.move_to(rect.x0 + r, rect.y0)
        .line_to(rect.x1 - r, rect.y0)
        .cubic_to(rect.x1 - r + k, rect.y0, rect.x1, rect.y0 + r - k, rect.x1, rect.y0 + r)
        .line_to(rect.x1, rect.y1 - r)
        .cubic_to(rect.x1, rect.y1 - r + k, rect.x1 - r + k, rect.y1, rect.x1 - r, rect.y1)
        .line_to(rect.x0 + r, rect.y1)
        .cubic_to(rect.x0 + r - k, rect.y1, rect.x0, rect.y1 - r + k, rect.x0, rect.y1 - r)
        .line_to(rect.x0, rect.y0 + r)
        .cubic_to(rect.x0, rect.y0 + r - k, rect.x0 + r - k, rect.y0, rect.x0 + r, rect.y0)
        .close();
    for (const double scale : {1.0, 1.5, 2.0}) {
        // The half-transparent colour shows rows painted twice, which would come out darker; with
        // the opaque one such an overlap would be invisible.
        for (const Color colour : {kBlue, kBlue.with_alpha(0.5f)}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " alpha " << colour.alpha);
            Canvas banded(150, 110, scale), whole(150, 110, scale);
            banded.clear(Color::white());
            whole.clear(Color::white());
            banded.scene().fill_round(kId, rect, r, colour);
            whole.scene().fill_path(kId, outline, colour);
            banded.finish();
            whole.finish();
            int worst = 0;
            for (int y = 0; y < whole.device_height(); ++y) {
                for (int x = 0; x < whole.device_width(); ++x) {
                    const Rgba8 a = banded.pixel(x, y), b = whole.pixel(x, y);
                    worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                }
            }
            EXPECT_LE(worst, 12);
            // Down the middle, every row inside is the same colour.
            const int middle = static_cast<int>(70.0 * scale);
            const Rgba8 inside = banded.pixel(middle, static_cast<int>(50.0 * scale));
            // Takes only rows that are fully inside. At scale 1 the sides 7.6 and 98.3 give rows 8
            // to 97 and leave out the partly covered rows 7 and 98, whose colour rightly differs.
            for (int y = static_cast<int>(std::ceil(rect.y0 * scale)); y < static_cast<int>(rect.y1 * scale); ++y) {
                EXPECT_EQ(banded.pixel(middle, y), inside) << "row " << y;
            }

            // Its edge, stroked the same way: like the outline stroked whole,
            // and every row of a side between the corners alike.
            banded.clear(Color::white());
            whole.clear(Color::white());
            banded.scene().stroke_round(kId, rect, r, 1.5, colour);
            whole.scene().stroke_path(kId, outline, 1.5, colour);
            banded.finish();
            whole.finish();
            worst = 0;
            for (int y = 0; y < whole.device_height(); ++y) {
                for (int x = 0; x < whole.device_width(); ++x) {
                    const Rgba8 a = banded.pixel(x, y), b = whole.pixel(x, y);
                    worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                }
            }
            EXPECT_LE(worst, 12);
            // The column that the left side runs through: at scale 1 the stroke covers 9.55 to
            // 11.05, and column 10 lies within it.
            const int side = static_cast<int>(rect.x0 * scale);
            const Rgba8 edge = banded.pixel(side, static_cast<int>(50.0 * scale));
            // Makes sure that the edge was painted at all, as a column left white would pass the
            // row comparison below.
            EXPECT_LT(edge.r, 255);
            // The rows stop short of the corners, where the line bends out of this column: at
            // scale 1 they run from 16 to 89.
            for (int y = static_cast<int>(std::ceil((rect.y0 + r) * scale));
                 y < static_cast<int>((rect.y1 - r) * scale); ++y) {
                EXPECT_EQ(banded.pixel(side, y), edge) << "row " << y;
            }
        }
    }
}
