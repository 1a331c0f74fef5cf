#pragma once
// The QPainter behind a Scene.
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <functional>

#include "framework/display_list.hpp"
#include "framework/geometry.hpp"
#include "framework/scene.hpp"

namespace vesk_ui {

struct Scene::Backend {
    QPainter* painter = nullptr;
    double scale = 1.0;  // device pixels per logical pixel
    int clip_depth = 0;
    // Painter state last set through the scene, to skip redundant (and not
    // cheap) state changes; cleared whenever the painter's state is restored.
    bool transform_known = false;
    Affine transform;
    const QFont* font = nullptr;
    // When set, drawing is recorded there to be replayed later, instead of done now.
    DisplayList* recording = nullptr;

    // Runs a drawing step now, or records it with where it may touch pixels
    // (`bounds`, window coordinates) and its fingerprint (`key()`, only then made).
    template <class Key, class Run>
    void draw(const Rect& bounds, Key&& key, Run&& run, const DisplayList::Opaque* opaque = nullptr,
              DisplayList::Thread thread = DisplayList::Thread::Any) {
        if (recording) {
            recording->draw(bounds, key(), std::forward<Run>(run), opaque, thread);
        } else {
            run(*this);
        }
    }

    void set_transform(const Affine& t) {
        if (transform_known && transform == t) return;
        painter->setTransform(QTransform(t.a, t.b, t.c, t.d, t.e, t.f));
        transform = t;
        transform_known = true;
    }
    void forget_state() {
        transform_known = false;
        font = nullptr;
    }
};

namespace qt {

inline QTransform to_qtransform(const Affine& t) { return QTransform(t.a, t.b, t.c, t.d, t.e, t.f); }
inline QColor to_qcolor(const Color& c) {
    return QColor::fromRgbF(std::clamp(c.red, 0.0f, 1.0f), std::clamp(c.green, 0.0f, 1.0f),
                            std::clamp(c.blue, 0.0f, 1.0f), std::clamp(c.alpha, 0.0f, 1.0f));
}
inline QRectF to_qrect(const Rect& r) { return QRectF(r.x0, r.y0, r.width(), r.height()); }
// The device pixels of `r` (logical, its edges on whole device pixels at `scale`); empty when none.
inline QRect device_pixels(const Rect& r, double scale) {
    const QPoint top_left(static_cast<int>(std::lround(r.x0 * scale)), static_cast<int>(std::lround(r.y0 * scale)));
    const QPoint end(static_cast<int>(std::lround(r.x1 * scale)), static_cast<int>(std::lround(r.y1 * scale)));
    return QRect(top_left, QSize(end.x() - top_left.x(), end.y() - top_left.y()));
}

// Makes a painter ready for a frame: antialiasing on, identity transform.
void prepare_painter(QPainter& painter);

// Copies `image` one to one onto device pixels, its top left corner at
// device pixel (`x`, `y`) of the scene's target.
void draw_device_image(Scene::Backend& backend, const QImage& image, double x, double y);

// A transparent image `width` x `height` device pixels in the pixel pool's
// memory (touched ahead of frames), with `draw` run on a scene over it at
// `scale`; its pixels are then copied one to one (device pixel ratio 1).
// Null when no memory could be had.
QImage draw_pooled_image(int width, int height, double scale, const std::function<void(Scene&)>& draw);

}  // namespace qt
}  // namespace vesk_ui
