#pragma once
// Plain geometry in logical pixels: points, sizes, rectangles (x0, y0, x1, y1)
// and the 2x3 affine transform every draw call takes.
#include <algorithm>

namespace vesk_ui {

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    static constexpr Rect from_origin_size(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }
    constexpr double width() const { return x1 - x0; }
    constexpr double height() const { return y1 - y0; }
    constexpr double area() const { return width() * height(); }
    // A rectangle counts as present only when its area is positive.
    constexpr bool is_present() const { return width() > 0.0 && height() > 0.0; }
    constexpr bool contains(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    constexpr bool contains(Point p) const { return contains(p.x, p.y); }
    constexpr Point center() const { return {(x0 + x1) / 2.0, (y0 + y1) / 2.0}; }
    constexpr Rect inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
    Rect intersect(const Rect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// x' = a*x + c*y + e, y' = b*x + d*y + f.
struct Affine {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

    static constexpr Affine identity() { return {}; }
    static constexpr Affine translate(double tx, double ty) { return {1.0, 0.0, 0.0, 1.0, tx, ty}; }
    static constexpr Affine scale(double s) { return {s, 0.0, 0.0, s, 0.0, 0.0}; }
    static constexpr Affine scale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
    // The transform that applies `first`, then this one.
    constexpr Affine operator*(const Affine& first) const {
        return {a * first.a + c * first.b,         b * first.a + d * first.b,
                a * first.c + c * first.d,         b * first.c + d * first.d,
                a * first.e + c * first.f + e,     b * first.e + d * first.f + f};
    }
    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    friend bool operator==(const Affine&, const Affine&) = default;
};

}  // namespace vesk_ui
