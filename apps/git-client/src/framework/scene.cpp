/*
 * Turns Scene calls into QPainter work on an image. A drawing call first drops shapes that would
 * show nothing, then works out its window bounds and a closure that captures its arguments by
 * value, and hands both to the shared Backend, which runs the closure at once or records it for
 * replay. Rectangles and large rounded shapes are converted to device pixels first; the rest goes
 * to the painter under the caller's transform. Canvas owns the image and opens a painter on the
 * first scene() call; clear, finish and write_png close it again, and until the next scene() call
 * drawing is ignored.
 */
#include "framework/scene.hpp"

#include <QImage>
#include <QPainterPath>

#include <cmath>
#include <optional>

#include "framework/png_file.hpp"
#include "framework/qt/pixel_pool.hpp"
#include "framework/qt/runtime.hpp"
#include "framework/qt/scene_backend.hpp"

namespace vesk_ui {

namespace qt {
namespace {
// Lies outside the StepKind values 1 to 5 below, so an image copy and a shape never start their
// fingerprints from the same kind.
constexpr std::uint64_t kDeviceImage = 100;
}  // namespace

// Without a pen, fills get no outline. The fills below rely on this as the resting state, and the
// strokes go back to it when they are done.
void prepare_painter(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setPen(Qt::NoPen);
}

// Bounds are divided by the scale because the backend takes them in logical window coordinates: at
// scale 2 an image 40 pixels wide at x = 10 covers 5 to 25.
void draw_device_image(Scene::Backend& backend, const QImage& image, double x, double y) {
    const double s = backend.scale;
    backend.draw(
        Rect{x / s, y / s, (x + image.width()) / s, (y + image.height()) / s},
        [&] {
            // An image's key changes with every change of its pixels.
            return Fingerprint(kDeviceImage).add(static_cast<std::uint64_t>(image.cacheKey())).add(x).add(y).add(s).value();
        },
        [image, x, y, s](Scene::Backend& b) {
            // The target's device pixel ratio already scales the painter up by s; scaling by 1/s
            // cancels it, so one unit is one device pixel and the image is not resampled.
            b.set_transform(Affine::scale(1.0 / s));
            b.painter->drawImage(QPointF(x, y), image);
        });
}

// The local backend has no recording, so all that `draw` does reaches the pixels before this
// returns. The image owns the pooled buffer and hands it back when its last copy goes.
QImage draw_pooled_image(int width, int height, double scale, const std::function<void(Scene&)>& draw) {
    if (width <= 0 || height <= 0) return {};
    // Four bytes per pixel, the size of the premultiplied ARGB32 format, with no padding between
    // rows.
    const auto bytes_per_line = static_cast<std::size_t>(width) * 4;
    unsigned char* pixels = take_pixels(bytes_per_line * static_cast<std::size_t>(height));
    if (!pixels) return {};
    QImage image(pixels, width, height, static_cast<qsizetype>(bytes_per_line), QImage::Format_ARGB32_Premultiplied,
                 give_back_pixels, pixels);
    // A null image has not taken over the buffer and will not run the cleanup function, so it is
    // given back by hand.
    if (image.isNull()) {
        give_back_pixels(pixels);
        return {};
    }
    // Set before the painter is made, so that `draw` works in logical coordinates.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the ratio is changed and the image returned; a
        // QPainter must not outlive the painting of its device.
        QPainter painter(&image);
        prepare_painter(painter);
        Scene::Backend backend;
        backend.painter = &painter;
        backend.scale = scale;
        Scene scene(backend);
        draw(scene);
    }
    // With a ratio other than 1, drawImage would shrink the image by it and the copy would no
    // longer be one to one.
    image.setDevicePixelRatio(1.0);
    return image;
}
}  // namespace qt

namespace {

// Each verb reads only the points it uses: the first for a move or line, all three for a cubic,
// none for a close.
QPainterPath to_qpath(const Path& path) {
    QPainterPath out;
    for (const auto& e : path.elements()) {
        switch (e.verb) {
            case Path::Verb::Move: out.moveTo(e.p[0].x, e.p[0].y); break;
            case Path::Verb::Line: out.lineTo(e.p[0].x, e.p[0].y); break;
            case Path::Verb::Cubic:
                out.cubicTo(e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
                break;
            case Path::Verb::Close: out.closeSubpath(); break;
        }
    }
    return out;
}

// Rectangle edges rounded to whole device pixels (when the transform keeps
// axes aligned), so rules, separators and row fills stay crisp; a thin
// rectangle keeps at least one device pixel.
Rect snap_to_device(const Affine& t, const Rect& r, double scale) {
    // Under rotation, skew or mirroring the edges cannot be matched to pixel columns and rows this
    // way, so the rectangle stays as it is.
    if (t.b != 0.0 || t.c != 0.0 || t.a <= 0.0 || t.d <= 0.0) return r;
    auto snap = [scale](double v, double k, double offset) {
        // Goes to device pixels, rounds, and comes back through the inverse, so the result is
        // still in the caller's coordinates. With no transform at scale 2, 10.3 becomes 20.6,
        // rounds to 21 and returns as 10.5.
        return (std::round((k * v + offset) * scale) / scale - offset) / k;
    };
    Rect out{snap(r.x0, t.a, t.e), snap(r.y0, t.d, t.f), snap(r.x1, t.a, t.e), snap(r.y1, t.d, t.f)};
    // Both edges may round to the same pixel: at scale 1, 3.1 to 3.4 gives 3 to 3, which is
    // widened to 3 to 4. Without this a hairline would vanish at some positions.
    if (out.x1 <= out.x0) out.x1 = out.x0 + 1.0 / (scale * t.a);
    if (out.y1 <= out.y0) out.y1 = out.y0 + 1.0 / (scale * t.d);
    return out;
}

}  // namespace

Path& Path::move_to(double x, double y) {
    // Points a verb does not use keep their default value, so path_key can hash all three of every
    // element and equal paths still get equal keys.
    elements_.push_back({Verb::Move, {{x, y}, {}, {}}});
    return *this;
}
Path& Path::line_to(double x, double y) {
    elements_.push_back({Verb::Line, {{x, y}, {}, {}}});
    return *this;
}
Path& Path::cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    elements_.push_back({Verb::Cubic, {{c1x, c1y}, {c2x, c2y}, {x, y}}});
    return *this;
}
Path& Path::close() {
    elements_.push_back({Verb::Close, {{}, {}, {}}});
    return *this;
}

namespace {
// What kind of step a fingerprint is of.
enum StepKind : std::uint64_t { kFillRect = 1, kFillRound, kStrokeRound, kFillPath, kStrokePath };

// Takes the fingerprint by value, already seeded by the caller with step kind, transform and
// colour, and adds the outline to it.
std::uint64_t path_key(Fingerprint f, const Path& path) {
    for (const auto& e : path.elements()) {
        f.add(static_cast<std::uint64_t>(e.verb));
        for (const Point& p : e.p) f.add(p.x).add(p.y);
    }
    return f.value();
}
// A rounded rectangle in device pixels and the whole device rows between its
// corners, when drawing it in bands pays: under a transform that only moves
// and scales alike both ways, with eight rows or more between the corners.
// Those rows are drawn as rectangles, far faster than an outline as large.
struct CornerRows {
    // Not rounded: the sides and outer edges may fall inside a pixel, and only the rows below are
    // whole.
    QRectF device;
    double radius = 0.0;
    double from = 0.0, to = 0.0;  // rows [from, to) lie between the corners
};

std::optional<CornerRows> corner_rows(const Affine& t, const Rect& rect, double radius, double scale) {
    // Equal scales are required because a single radius describes the corners in both directions.
    if (t.b != 0.0 || t.c != 0.0 || t.a <= 0.0 || t.a != t.d) return std::nullopt;
    const Rect at = map_bounds(t, rect);
    CornerRows rows;
    rows.device = QRectF(at.x0 * scale, at.y0 * scale, at.width() * scale, at.height() * scale);
    rows.radius = radius * t.a * scale;
    // Rounded inwards, so no row of a corner's arc falls between them. A rectangle 40 high at y =
    // 10 with radius 6 at scale 2 spans 20 to 100 with radius 12, giving rows 32 to 88; with
    // radius 20 both ends are 60 and no band is left.
    rows.from = std::ceil(rows.device.top() + rows.radius);
    rows.to = std::floor(rows.device.bottom() - rows.radius);
    if (rows.to - rows.from < 8.0) return std::nullopt;
    return rows;
}

}  // namespace

void Scene::fill_rect(const Affine& transform, const Rect& rect, const Color& color) {
    if (!backend_->painter) return;  // painting has ended
    if (!rect.is_present() || color.alpha <= 0.0f) return;
    const Rect snapped = snap_to_device(transform, rect, backend_->scale);
    // Axis-aligned, its edges are on whole device pixels: opaque, it covers them.
    const bool aligned = transform.b == 0.0 && transform.c == 0.0 && transform.a > 0.0 && transform.d > 0.0;
    const DisplayList::Opaque opaque{map_bounds(transform, snapped), color};
    // May capture by reference, since the backend calls it, if at all, before draw returns. The
    // drawing closures can run much later and so hold copies.
    const auto key = [&] { return Fingerprint(kFillRect).add(transform).add(snapped).add(color).value(); };
    if (aligned) {
        // Whole device pixels, filled as such: exactly covered, none partly.
        const double s = backend_->scale;
        const QRect pixels = qt::device_pixels(opaque.rect, s);
        if (pixels.isEmpty()) return;
        // The covered area is passed on only at full alpha; a translucent fill lets what lies
        // beneath show through.
        backend_->draw(
            map_bounds(transform, snapped, 1.0), key,
            [s, r = pixels, c = qt::to_qcolor(color)](Backend& b) {
                b.set_transform(Affine::scale(1.0 / s));
                b.painter->fillRect(r, c);
            },
            color.alpha >= 1.0f ? &opaque : nullptr);
        return;
    }
    // Reached only when the transform is not aligned. Snapping has then left the rectangle
    // unchanged, and its edges may cover pixels partly, so no opaque area is claimed.
    backend_->draw(map_bounds(transform, snapped, 1.0), key,
                   [transform, r = qt::to_qrect(snapped), c = qt::to_qcolor(color)](Backend& b) {
                       b.set_transform(transform);
                       b.painter->fillRect(r, c);
                   });
}

void Scene::fill_round(const Affine& transform, const Rect& rect, double radius, const Color& color) {
    if (!backend_->painter) return;  // painting has ended
    if (!rect.is_present() || color.alpha <= 0.0f) return;
    // Corners can meet but not overlap: a 100 by 20 rectangle asked for radius 50 gets 10.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    if (r <= 0.0) {
        fill_rect(transform, rect, color);
        return;
    }
    // Uses the limited radius, so requests that draw the same shape share a fingerprint.
    const auto key = [&] { return Fingerprint(kFillRound).add(transform).add(rect).add(r).add(color).value(); };
    const double s = backend_->scale;
    // In device pixels: the rows the corners touch are drawn as the rounded
    // outline, the rows between them as a rectangle (cards, panes).
    if (const auto rows = corner_rows(transform, rect, r, s)) {
        const QRectF device = rows->device;
        const double radius_px = rows->radius, rows_from = rows->from, rows_to = rows->to;
        // What it surely covers: whole device pixels between its sides.
        const Rect covered{std::ceil(device.left()) / s, rows_from / s, std::floor(device.right()) / s, rows_to / s};
        // Rounded inwards because edge columns may be partly covered: sides at 10.4 and 50.6 give
        // columns 11 to 50. A shape too narrow to hold a whole column claims nothing, as checked
        // in the call below.
        const DisplayList::Opaque opaque{covered, color, false};
        backend_->draw(
            map_bounds(transform, rect, 1.0), key,
            [s, device, radius_px, rows_from, rows_to, c = qt::to_qcolor(color)](Backend& b) {
                QPainter& p = *b.painter;
                b.set_transform(Affine::scale(1.0 / s));
                // Text or other steps may have left a pen set, which would outline the shape;
                // testing first avoids a needless state change.
                if (p.pen().style() != Qt::NoPen) p.setPen(Qt::NoPen);
                p.setBrush(c);
                // Rounded outwards, so the partly covered first and last rows stay inside the
                // clips.
                const double top = std::floor(device.top()), bottom = std::ceil(device.bottom());
                p.save();
                // The whole outline is drawn twice, each time clipped to one corner band. The
                // bands and the middle rectangle meet on whole rows without overlapping, or a
                // translucent colour would blend twice there. Intersecting keeps any clip the
                // scene has pushed.
                p.setClipRect(QRectF(device.left() - 1.0, top, device.width() + 2.0, rows_from - top),
                              p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
                p.drawRoundedRect(device, radius_px, radius_px);
                p.restore();
                p.save();
                p.setClipRect(QRectF(device.left() - 1.0, rows_to, device.width() + 2.0, bottom - rows_to),
                              p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
                p.drawRoundedRect(device, radius_px, radius_px);
                p.restore();
                // Restoring may change the painter behind the cached transform, so the cache is
                // dropped and the transform set again before the last fill.
                b.forget_state();
                b.set_transform(Affine::scale(1.0 / s));
                // Keeps the unrounded sides, so partly covered edge columns match those of the
                // arcs above and below.
                p.fillRect(QRectF(device.left(), rows_from, device.width(), rows_to - rows_from), c);
            },
            color.alpha >= 1.0f && covered.is_present() ? &opaque : nullptr);
        return;
    }
    // Small shapes, and those under other transforms, are drawn as one outline in the caller's
    // coordinates.
    backend_->draw(map_bounds(transform, rect, 1.0), key,
                   [transform, q = qt::to_qrect(rect), r, c = qt::to_qcolor(color)](Backend& b) {
                       QPainter& p = *b.painter;
                       b.set_transform(transform);
                       if (p.pen().style() != Qt::NoPen) p.setPen(Qt::NoPen);
                       p.setBrush(c);
                       p.drawRoundedRect(q, r, r);
                   });
}

// The line is centred on the rectangle's edge, so half its width falls outside; the bounds are
// grown by that half. No opaque area is claimed.
void Scene::stroke_round(const Affine& transform, const Rect& rect, double radius, double width, const Color& color) {
    if (!backend_->painter) return;  // painting has ended
    if (!rect.is_present() || color.alpha <= 0.0f || width <= 0.0) return;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    const auto key = [&] {
        return Fingerprint(kStrokeRound).add(transform).add(rect).add(r).add(width).add(color).value();
    };
    const double s = backend_->scale;
    // As a large rounded fill: the corner rows stroked as the outline, the
    // two sides between them filled as rectangles.
    if (const auto rows = corner_rows(transform, rect, r, s)) {
        const QRectF device = rows->device;
        const double radius_px = rows->radius, rows_from = rows->from, rows_to = rows->to;
        const double width_px = width * transform.a * s;
        backend_->draw(
            map_bounds(transform, rect.inset(-width / 2.0), 1.0), key,
            [s, device, radius_px, width_px, rows_from, rows_to, c = qt::to_qcolor(color)](Backend& b) {
                QPainter& p = *b.painter;
                b.set_transform(Affine::scale(1.0 / s));
                QPen pen(c);
                pen.setWidthF(width_px);
                pen.setJoinStyle(Qt::RoundJoin);
                p.setBrush(Qt::NoBrush);
                const double half = width_px / 2.0;
                const double top = std::floor(device.top() - half), bottom = std::ceil(device.bottom() + half);
                // A strip of no height, wide enough for the outer half of both sides plus a pixel;
                // each band below gives it its height and position.
                const QRectF across(device.left() - half - 1.0, top, device.width() + width_px + 2.0, 0.0);
                for (const auto& [from, to] : {std::pair{top, rows_from}, std::pair{rows_to, bottom}}) {
                    p.save();
                    p.setClipRect(across.adjusted(0.0, 0.0, 0.0, to - from).translated(0.0, from - top),
                                  p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
                    // Set after save, so that restore removes the pen together with the band's
                    // clip.
                    p.setPen(pen);
                    p.drawRoundedRect(device, radius_px, radius_px);
                    p.restore();
                }
                b.forget_state();
                b.set_transform(Affine::scale(1.0 / s));
                p.setPen(Qt::NoPen);
                const double rows = rows_to - rows_from;
                // Each side is centred on its edge, like the stroke: an edge at 20 with a 2 pixel
                // line fills 19 to 21.
                p.fillRect(QRectF(device.left() - half, rows_from, width_px, rows), c);
                p.fillRect(QRectF(device.right() - half, rows_from, width_px, rows), c);
            });
        return;
    }
    backend_->draw(
        map_bounds(transform, rect.inset(-width / 2.0), 1.0), key,
        [transform, q = qt::to_qrect(rect), r, width, c = qt::to_qcolor(color)](Backend& b) {
            QPainter& p = *b.painter;
            b.set_transform(transform);
            QPen pen(c);
            pen.setWidthF(width);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(q, r, r);
            // Leaves no pen behind, which would outline the fills that follow.
            p.setPen(Qt::NoPen);
        });
}

void Scene::fill_path(const Affine& transform, const Path& path, const Color& color) {
    if (!backend_->painter) return;  // painting has ended
    if (path.empty() || color.alpha <= 0.0f) return;
    QPainterPath q = to_qpath(path);
    // A cubic stays within the hull of its control points, so this box surely holds the curve,
    // though it may be larger, and is cheaper than the exact bounds.
    const QRectF box = q.controlPointRect();
    backend_->draw(
        map_bounds(transform, Rect{box.left(), box.top(), box.right(), box.bottom()}, 1.0),
        [&] { return path_key(Fingerprint(kFillPath).add(transform).add(color), path); },
        // Made anew on every run: a QPainterPath keeps what painters make of
        // it in data its copies share, and two threads may paint one frame.
        [transform, path, c = qt::to_qcolor(color)](Backend& b) {
            b.set_transform(transform);
            b.painter->fillPath(to_qpath(path), c);
        });
}

void Scene::stroke_path(const Affine& transform, const Path& path, double width, const Color& color) {
    if (!backend_->painter) return;  // painting has ended
    if (path.empty() || color.alpha <= 0.0f || width <= 0.0) return;
    QPainterPath q = to_qpath(path);
    const QRectF box = q.controlPointRect();
    backend_->draw(
        map_bounds(transform, Rect{box.left(), box.top(), box.right(), box.bottom()}.inset(-width / 2.0), 1.0),
        [&] { return path_key(Fingerprint(kStrokePath).add(transform).add(width).add(color), path); },
        [transform, path, width, c = qt::to_qcolor(color)](Backend& b) {
            b.set_transform(transform);
            QPen pen(c);
            pen.setWidthF(width);
            // Round joins and caps reach no further than half the width from the path, which is
            // what the bounds above allow for; a mitred join could stick out beyond them.
            pen.setJoinStyle(Qt::RoundJoin);
            pen.setCapStyle(Qt::RoundCap);
            b.painter->strokePath(to_qpath(path), pen);  // anew, as in fill_path
        });
}

void Scene::push_clip(const Affine& transform, const Rect& rect) {
    if (!backend_->painter) return;  // painting has ended
    // A negative width or height becomes an empty rectangle at the same corner, so the push still
    // happens and its matching pop stays balanced.
    const Rect r = rect.width() < 0 || rect.height() < 0 ? Rect{rect.x0, rect.y0, rect.x0, rect.y0} : rect;
    auto run = [transform, q = qt::to_qrect(r)](Backend& b) {
        QPainter& p = *b.painter;
        // Saved before the transform and clip change, so the pop brings back both.
        p.save();
        b.set_transform(transform);
        p.setClipRect(q, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    };
    // A pixel's worth larger: the painter's clip may keep pixels its edges only touch.
    if (backend_->recording) {
        backend_->recording->push_clip(map_bounds(transform, r, 1.0), std::move(run));
    } else {
        run(*backend_);
    }
    // Counted when called, also while recording, so the depth reflects the caller's pushes and
    // pops rather than what has been replayed.
    ++backend_->clip_depth;
}

void Scene::pop_clip() {
    if (backend_->clip_depth == 0 || !backend_->painter) return;  // unbalanced pop: ignore rather than corrupt the painter state
    // The restore also undoes transforms and fonts set since the push, so what the backend
    // remembers of them no longer holds.
    auto run = [](Backend& b) {
        b.painter->restore();
        b.forget_state();
    };
    if (backend_->recording) {
        backend_->recording->pop_clip(run);
    } else {
        run(*backend_);
    }
    --backend_->clip_depth;
}

int Scene::clip_depth() const { return backend_->clip_depth; }

// ---------------------------------------------------------------- Canvas

struct Canvas::Impl {
    // Declared before the painter so that it is destroyed after it.
    QImage image;
    std::unique_ptr<QPainter> painter;
    Scene::Backend backend;
    // Built over `backend`, which therefore has to be declared first.
    Scene scene{backend};
    double scale = 1.0;

    // Does nothing while a painter is open. A new one paints over the pixels already there, since
    // only clear and the constructor fill the image.
    void begin() {
        if (painter) return;
        painter = std::make_unique<QPainter>(&image);
        qt::prepare_painter(*painter);
        backend.painter = painter.get();
        backend.scale = scale;
        backend.clip_depth = 0;
        backend.forget_state();  // a new painter starts with none of the last one's state
    }
    // Clips are popped while backend.painter is still set: without it pop_clip returns early, the
    // depth never falls and the loop would not end. Clearing the pointer afterwards makes calls on
    // a kept Scene reference do nothing.
    void end() {
        if (!painter) return;
        while (backend.clip_depth > 0) scene.pop_clip();
        painter->end();
        painter.reset();
        backend.painter = nullptr;
    }
};

Canvas::Canvas(int logical_width, int logical_height, double scale) : impl_(std::make_unique<Impl>()) {
    qt::ensure_application(false);
    // A scale of zero or less falls back to 1, as later code divides by it.
    impl_->scale = scale > 0.0 ? scale : 1.0;
    // At least one pixel each way, because a zero-sized QImage is null and cannot be painted on. A
    // width of 101 at scale 1.5 gives 151.5, rounded to 152.
    const int w = std::max(1, static_cast<int>(std::lround(logical_width * impl_->scale)));
    const int h = std::max(1, static_cast<int>(std::lround(logical_height * impl_->scale)));
    impl_->image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    impl_->image.setDevicePixelRatio(impl_->scale);
    impl_->image.fill(Qt::transparent);
}

Canvas::Canvas(int logical_width, int logical_height, double scale, int dpi)
    : Canvas(logical_width, logical_height, scale) {
    // QImage stores resolution per metre, and an inch is 0.0254 m: 96 dpi becomes 3780, which
    // reads back as 96.
    const int dots_per_metre = static_cast<int>(std::lround(std::max(dpi, 1) / 0.0254));
    impl_->image.setDotsPerMeterX(dots_per_metre);
    impl_->image.setDotsPerMeterY(dots_per_metre);
}

Canvas::~Canvas() { impl_->end(); }

Scene& Canvas::scene() {
    impl_->begin();
    return impl_->scene;
}

// Painting ends first, which drops open clips, so the fill replaces every pixel instead of
// blending. Call scene() again before drawing more.
void Canvas::clear(const Color& color) {
    impl_->end();
    impl_->image.fill(qt::to_qcolor(color));
}

void Canvas::finish() { impl_->end(); }
int Canvas::device_width() const { return impl_->image.width(); }
int Canvas::dpi() const { return impl_->image.logicalDpiY(); }
int Canvas::device_height() const { return impl_->image.height(); }

// Coordinates are device pixels, not logical ones; outside the image the result is a default
// Rgba8.
Rgba8 Canvas::pixel(int x, int y) {
    // The raster painter writes straight into the image, so reading while
    // painting is safe and keeps the scene usable.
    if (x < 0 || y < 0 || x >= impl_->image.width() || y >= impl_->image.height()) return {};
    const QColor c = QColor::fromRgba(impl_->image.pixel(x, y));
    return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
            static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.alpha())};
}

bool Canvas::write_png(const std::filesystem::path& path, std::string* error) {
    impl_->end();
    // Written with libpng directly: Qt's image writer first loads every image
    // format plugin it has, which costs more than encoding the frame.
    const QImage out = impl_->image.convertToFormat(QImage::Format_RGBA8888);
    // The row length is passed separately, so the writer need not assume that rows are packed.
    return write_rgba_png(path, out.width(), out.height(), out.constBits(), static_cast<std::size_t>(out.bytesPerLine()),
                          error);
}

}  // namespace vesk_ui
