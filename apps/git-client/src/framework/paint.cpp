#include "framework/paint.hpp"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/composite.hpp"
#include "framework/qt/scene_backend.hpp"

namespace vesk_ui::paint {

void fill_rect(Scene& scene, const Affine& transform, const Rect& rect, const Color& color) {
    scene.fill_rect(transform, rect, color);
}
void fill_round(Scene& scene, const Affine& transform, const Rect& rect, double radius, const Color& color) {
    scene.fill_round(transform, rect, radius, color);
}
void fill_path(Scene& scene, const Affine& transform, const Path& path, const Color& color) {
    scene.fill_path(transform, path, color);
}
void stroke_path(Scene& scene, const Affine& transform, const Path& path, double width, const Color& color) {
    scene.stroke_path(transform, path, width, color);
}

namespace {
// Snaps a logical coordinate so that a 1-px line covers whole device pixels.
double snap(double v, double offset, double scale) {
    const double device = (v + offset) * scale;
    return std::floor(device) / scale - offset;
}
}  // namespace

void hairline_h(Scene& scene, const Affine& transform, double x0, double x1, double y, const Color& color) {
    const double s = scene.backend().scale;
    const double top = snap(y, transform.f, s);
    scene.fill_rect(transform, {x0, top, x1, top + 1.0}, color);
}
void hairline_v(Scene& scene, const Affine& transform, double x, double y0, double y1, const Color& color) {
    const double s = scene.backend().scale;
    const double left = snap(x, transform.e, s);
    scene.fill_rect(transform, {left, y0, left + 1.0, y1}, color);
}
void bar_v(Scene& scene, const Affine& transform, double x, double y0, double y1, double width, const Color& color) {
    const Rect bar{x - width / 2.0, std::min(y0, y1), x + width / 2.0, std::max(y0, y1)};
    const double s = scene.backend().scale;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    const bool translate_only = transform.a == 1.0 && transform.d == 1.0 && transform.b == 0.0 && transform.c == 0.0;
    if (translate_only && whole((bar.x0 + transform.e) * s) && whole((bar.x1 + transform.e) * s)) {
        scene.fill_rect(transform, bar, color);
        return;
    }
    // Sides between pixels: their coverage is blended as a stroke's would be.
    Path path;
    path.move_to(bar.x0, bar.y0).line_to(bar.x1, bar.y0).line_to(bar.x1, bar.y1).line_to(bar.x0, bar.y1).close();
    scene.fill_path(transform, path, color);
}
void push_clip(Scene& scene, const Affine& transform, const Rect& rect) { scene.push_clip(transform, rect); }
void pop_clip(Scene& scene) { scene.pop_clip(); }

}  // namespace vesk_ui::paint

namespace vesk_ui::surface {

namespace {

void paint_card(Scene& scene, const Affine& transform, const Rect& rect, double radius, const Color& fill) {
    scene.fill_round(transform, rect, radius, fill);
    scene.stroke_round(transform, rect.inset(0.5), std::max(radius - 0.5, 0.0), 1.0, edge_on(fill));
}

// Small cards (rows' buttons, pills, tabs) recur every frame in the
// same sizes: each is kept as an image of its device pixels, made at the same
// fraction of a device pixel it lands on, and copied instead of rasterising
// its rounded outline and edge again.
constexpr double kMostCachedPixels = 128.0 * 1024.0;
constexpr std::size_t kCardCacheBytes = 8u << 20;

bool draw_cached_card(Scene& scene, const Affine& transform, const Rect& rect, double radius, const Color& fill) {
    auto& backend = scene.backend();
    const double s = backend.scale;
    const bool translate_only = transform.a == 1.0 && transform.d == 1.0 && transform.b == 0.0 && transform.c == 0.0;
    if (!backend.painter || !translate_only || fill.alpha <= 0.0f || !rect.is_present() ||
        rect.width() * rect.height() * s * s > kMostCachedPixels) {
        return false;
    }
    const double device_x = (rect.x0 + transform.e) * s, device_y = (rect.y0 + transform.f) * s;
    const double origin_x = std::floor(device_x), origin_y = std::floor(device_y);
    // Drawn in the image from the same fraction of a pixel as on the screen.
    const Affine inside = Affine::translate(origin_x / -s + transform.e, origin_y / -s + transform.f);
    struct Key {
        double width, height, radius, scale, fx, fy;
        float r, g, b, a;  // no padding: every byte of the key is set
    } key{rect.width(), rect.height(), radius, s, device_x - origin_x, device_y - origin_y, fill.red, fill.green,
          fill.blue, fill.alpha};
    static_assert(sizeof(Key) == 6 * sizeof(double) + 4 * sizeof(float));
    const std::string k(reinterpret_cast<const char*>(&key), sizeof key);
    thread_local std::unordered_map<std::string, QImage> cards;
    thread_local std::size_t bytes = 0;
    auto it = cards.find(k);
    if (it == cards.end()) {
        if (bytes > kCardCacheBytes) {
            cards.clear();
            bytes = 0;
        }
        // Pixels from the text images' pool: its memory is touched ahead, so
        // a new screen's cards fault in no fresh pages.
        const int w = static_cast<int>(std::ceil(key.fx + rect.width() * s)) + 1;
        const int h = static_cast<int>(std::ceil(key.fy + rect.height() * s)) + 1;
        QImage image = qt::draw_pooled_image(w, h, s, [&](Scene& card_scene) {
            paint_card(card_scene, inside, rect, radius, fill);
        });
        if (image.isNull()) return false;
        bytes += static_cast<std::size_t>(image.sizeInBytes());
        it = cards.emplace(k, std::move(image)).first;
    }
    qt::draw_device_image(backend, it->second, origin_x, origin_y);
    return true;
}

}  // namespace

void card(Scene& scene, const Affine& transform, const Rect& rect, double radius, const Color& fill) {
    if (draw_cached_card(scene, transform, rect, radius, fill)) return;
    paint_card(scene, transform, rect, radius, fill);
}

Color edge_on(const Color& fill) {
    const float luminance = 0.2126f * fill.red + 0.7152f * fill.green + 0.0722f * fill.blue;
    const Color toward = luminance > 0.5f ? Color::black() : Color::white();
    Color edge = fill.mix(toward, luminance > 0.5f ? 0.13f : 0.12f);
    edge.alpha = 1.0f;
    return edge;
}

Color composite_over(const Color& top, const Color& bottom) {
    struct Known {
        Color top, bottom, result;
    };
    // A few tints over a few backgrounds; painting happens on one thread.
    thread_local std::vector<Known> known;
    for (const Known& k : known) {
        if (k.top == top && k.bottom == bottom) return k.result;
    }
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&pixel);
        p.fillRect(QRectF(0, 0, 1, 1), qt::to_qcolor(bottom.with_alpha(1.0f)));
        p.fillRect(QRectF(0, 0, 1, 1), qt::to_qcolor(top));
    }
    const QRgb rgb = pixel.pixel(0, 0);
    const Color result = Color::rgba8(static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
                                      static_cast<std::uint8_t>(qBlue(rgb)));
    if (known.size() < 64) known.push_back({top, bottom, result});
    return result;
}

}  // namespace vesk_ui::surface
