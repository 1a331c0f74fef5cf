#pragma once
// The shape calls views paint with.
#include "framework/color.hpp"
#include "framework/geometry.hpp"
#include "framework/scene.hpp"

namespace vesk_ui::paint {

void fill_rect(Scene& scene, const Affine& transform, const Rect& rect, const Color& color);
void fill_round(Scene& scene, const Affine& transform, const Rect& rect, double radius, const Color& color);
void fill_path(Scene& scene, const Affine& transform, const Path& path, const Color& color);
void stroke_path(Scene& scene, const Affine& transform, const Path& path, double width, const Color& color);
// A 1-px line that lands on whole device pixels: horizontal from (x0, y) to (x1, y).
void hairline_h(Scene& scene, const Affine& transform, double x0, double x1, double y, const Color& color);
void hairline_v(Scene& scene, const Affine& transform, double x, double y0, double y1, const Color& color);
// A vertical bar `width` wide centred on x, from y0 to y1, with flat ends: a
// straight line without its caps. Several times cheaper than stroking it, and
// where its sides fall on whole device pixels it is a plain fill.
void bar_v(Scene& scene, const Affine& transform, double x, double y0, double y1, double width, const Color& color);
void push_clip(Scene& scene, const Affine& transform, const Rect& rect);
void pop_clip(Scene& scene);

}  // namespace vesk_ui::paint

namespace vesk_ui::surface {

// A raised card: the fill with a soft hairline edge derived from it.
void card(Scene& scene, const Affine& transform, const Rect& rect, double radius, const Color& fill);
// The hairline colour that reads as an edge on a surface of colour `fill`.
Color edge_on(const Color& fill);

}  // namespace vesk_ui::surface
