#include "framework/cubic.hpp"

#include <utility>

namespace vesk_ui {

namespace {

Point lerp(const Point& a, const Point& b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The part of `c` from parameter `t` to its end.
Cubic tail_from(const Cubic& c, double t) {
    const Point ab = lerp(c.p0, c.p1, t), bc = lerp(c.p1, c.p2, t), cd = lerp(c.p2, c.p3, t);
    const Point abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
    return {lerp(abc, bcd, t), bcd, cd, c.p3};
}

// The part of `c` from its start to parameter `t`.
Cubic head_to(const Cubic& c, double t) {
    const Point ab = lerp(c.p0, c.p1, t), bc = lerp(c.p1, c.p2, t), cd = lerp(c.p2, c.p3, t);
    const Point abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
    return {c.p0, ab, abc, lerp(abc, bcd, t)};
}

// The parameter where y reaches `y`, for a curve whose y rises from p0 to p3
// and passes `y` on the way; bisection, to well under a device pixel.
double parameter_at_height(const Cubic& c, double y) {
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 48 && hi - lo > 1e-12; ++i) {
        const double mid = (lo + hi) / 2.0;
        (point_at(c, mid).y < y ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

Point point_at(const Cubic& c, double t) {
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * u * u * t, d = 3.0 * u * t * t, e = t * t * t;
    return {a * c.p0.x + b * c.p1.x + d * c.p2.x + e * c.p3.x, a * c.p0.y + b * c.p1.y + d * c.p2.y + e * c.p3.y};
}

std::optional<Cubic> cubic_between_heights(const Cubic& curve, double top, double bottom) {
    // Walked from its upper end, so that y rises along it.
    const bool reversed = curve.p3.y < curve.p0.y;
    const Cubic c = reversed ? Cubic{curve.p3, curve.p2, curve.p1, curve.p0} : curve;
    if (c.p3.y < top || c.p0.y > bottom) return std::nullopt;
    const double t0 = c.p0.y < top ? parameter_at_height(c, top) : 0.0;
    const double t1 = c.p3.y > bottom ? parameter_at_height(c, bottom) : 1.0;
    if (t0 == 0.0 && t1 == 1.0) return curve;
    // The head up to t1, then that head's tail from t0 rescaled to its length.
    const Cubic head = t1 < 1.0 ? head_to(c, t1) : c;
    Cubic part = t0 > 0.0 && t1 > 0.0 ? tail_from(head, t0 / t1) : head;
    if (reversed) part = Cubic{part.p3, part.p2, part.p1, part.p0};
    return part;
}

}  // namespace vesk_ui
