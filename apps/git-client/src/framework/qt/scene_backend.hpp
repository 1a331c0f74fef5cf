#pragma once
// The QPainter behind a Scene.
#include <QPainter>
#include <QTransform>

#include "framework/geometry.hpp"
#include "framework/scene.hpp"

namespace vesk_ui {

struct Scene::Backend {
    QPainter* painter = nullptr;
    double scale = 1.0;  // device pixels per logical pixel
    int clip_depth = 0;
};

namespace qt {

inline QTransform to_qtransform(const Affine& t) { return QTransform(t.a, t.b, t.c, t.d, t.e, t.f); }
inline QColor to_qcolor(const Color& c) {
    return QColor::fromRgbF(std::clamp(c.red, 0.0f, 1.0f), std::clamp(c.green, 0.0f, 1.0f),
                            std::clamp(c.blue, 0.0f, 1.0f), std::clamp(c.alpha, 0.0f, 1.0f));
}
inline QRectF to_qrect(const Rect& r) { return QRectF(r.x0, r.y0, r.width(), r.height()); }

// Makes a painter ready for a frame: antialiasing on, identity transform.
void prepare_painter(QPainter& painter);

}  // namespace qt
}  // namespace vesk_ui
