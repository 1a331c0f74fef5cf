#pragma once
// Cubic Bézier curves as plain geometry: a point along one, and the stretch of
// one between two heights as a cubic of its own.
#include <optional>

#include "framework/geometry.hpp"

namespace vesk_ui {

struct Cubic {
    Point p0, p1, p2, p3;
    friend bool operator==(const Cubic&, const Cubic&) = default;
};

// The point at parameter `t` (0 at p0, 1 at p3).
Point point_at(const Cubic& curve, double t);

// The stretch of `curve` whose y lies between `top` and `bottom`, split off by
// de Casteljau's construction: the very same curve, so that a stroke of it
// draws what a stroke of the whole draws between those heights, at a cost
// that does not grow with the part outside them. y must run monotonically
// along the curve (as it does when p1 and p2 lie between p0 and p3 in y).
// None when the curve does not reach the band; the curve itself when it lies
// wholly inside.
std::optional<Cubic> cubic_between_heights(const Cubic& curve, double top, double bottom);

}  // namespace vesk_ui
