// A synthetic full-window frame (400 text labels, 200 rounded rectangles, 50
// curves) against a plain full-window fill, both at 1280 x 800, in one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "framework/paint.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"

namespace {

using namespace vesk_ui;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// This is the number of samples kept per series; time_frames paints five more frames than this, so
// each call to it renders 85.
constexpr int kRuns = 80;

// The frame callable draws into the canvas's scene and the timer covers both that and finish().
// The same canvas serves all series, so each frame passed in starts with a full-window fill that
// paints over what the previous one left. The result holds kRuns samples in milliseconds, in the
// order they were taken.
template <typename Frame>
std::vector<double> time_frames(Canvas& canvas, Frame frame) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns + 5; ++i) {
        const auto start = Clock::now();
        frame(canvas.scene());
        canvas.finish();  // the frame is done only when every pixel is written
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i >= 5) ms.push_back(elapsed);  // the first frames warm the caches
    }
    return ms;
}

}  // namespace

int main() {
    const auto colors = tokens::colors::Colors::light();
    text_render::TextRenderer text;
    Canvas canvas(kWidth, kHeight, 1.0);
    const Affine id = Affine::identity();
    const Rect window{0, 0, kWidth, kHeight};

    std::vector<std::string> labels;
    for (int i = 0; i < 400; ++i) {
        // The running number makes all 400 strings different, while the directory part repeats
        // every 37: i = 40 gives src/module_3/file_40.cpp.
        labels.push_back("src/module_" + std::to_string(i % 37) + "/file_" + std::to_string(i) + ".cpp");
    }

    const auto plain = time_frames(canvas, [&](Scene& s) { paint::fill_rect(s, id, window, colors.background); });

    auto rects = [&](Scene& s) {
        for (int i = 0; i < 200; ++i) {
            // The grid has 20 columns and 10 rows and stays inside the window: the last rectangle
            // starts at x = 10 + 19 * 63 = 1207 and y = 10 + 9 * 78 = 712, so it ends at 1263 and
            // 742.
            const double x = 10 + (i % 20) * 63.0;
            const double y = 10 + (i / 20) * 78.0;
            paint::fill_round(s, id, {x, y, x + 56, y + 30}, 8, i % 3 ? colors.surface : colors.accent_soft);
        }
    };
    auto curves = [&](Scene& s) {
        for (int i = 0; i < 50; ++i) {
            Path p;
            const double x = 25 + i * 24.0;
            // Both control points sit at mid-height, one under the start and one above the end, so
            // the curve leaves and arrives vertically and shifts 18 to the right in between.
            p.move_to(x, 40).cubic_to(x, 400, x + 18, 400, x + 18, 760);
            paint::stroke_path(s, id, p, 2, i % 2 ? colors.lane_a : colors.lane_b);
        }
    };
    auto texts = [&](Scene& s) {
        for (int i = 0; i < 400; ++i) {
            const double x = 12 + (i % 4) * 318.0;
            // Integer division gives 100 rows of four labels. The 7.9 step is smaller than the
            // font sizes, so neighbouring rows overlap, but the last row still starts inside the
            // window at 6 + 99 * 7.9 = 788.1.
            const double y = 6 + (i / 4) * 7.9;
            // The column index also picks the style, so each column keeps one size, weight and
            // colour.
            switch (i % 4) {
                case 0: text.draw_text(s, labels[i], x, y, 12.5f, colors.text); break;
                case 1: text.draw_text_weighted(s, labels[i], x, y, 1, 13.0f, colors.text_muted); break;
                case 2: text.draw_text_styled(s, labels[i], x, y, TextStyle::code(), 12.0f, colors.info); break;
                default: text.draw_text_weighted(s, labels[i], x, y, 3, 11.5f, colors.accent); break;
            }
        }
    };
    const auto full = time_frames(canvas, [&](Scene& s) {
        paint::fill_rect(s, id, window, colors.background);
        rects(s);
        curves(s);
        texts(s);
    });
    // The same parts alone over the fill, to show where a frame's time goes.
    const auto with_fill = [&](auto part) {
        // Every partial frame includes the fill, so plain_ms has to be subtracted from these
        // medians to estimate what a part costs by itself.
        return time_frames(canvas, [&](Scene& s) {
            paint::fill_rect(s, id, window, colors.background);
            part(s);
        });
    };
    const double rects_ms = bench::median(with_fill(rects));
    const double curves_ms = bench::median(with_fill(curves));
    const double texts_ms = bench::median(with_fill(texts));

    const double plain_ms = bench::median(plain);
    const double full_ms = bench::median(full);
    // Dereferencing the minimum relies on kRuns being above zero, as an empty series has no
    // element to point at.
    const double full_best = *std::min_element(full.begin(), full.end());
    std::printf("frame_paint %dx%d, %d runs each\n", kWidth, kHeight, kRuns);
    std::printf("  plain fill        median %.3f ms\n", plain_ms);
    std::printf("  synthetic frame   median %.3f ms (400 labels, 200 rounded rects, 50 curves)\n", full_ms);
    std::printf("  synthetic frame   fastest %.3f ms (shows how much of the median is other load)\n", full_best);
    std::printf("  fill + 200 rounded rects %.3f ms, + 50 curves %.3f ms, + 400 labels %.3f ms\n", rects_ms,
                curves_ms, texts_ms);
    // Both goals concern the full frame's median: plain 0.5 ms and full 4 ms would print 8.00x.
    // They are only printed, and the exit status is 0 whatever the result.
    std::printf("  ratio             %.2fx (goal < 10x and < 8 ms)\n", full_ms / plain_ms);
    return 0;
}
