#pragma once
// The 2D scene a frame is painted into, and the off-screen canvas that owns one.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/color.hpp"
#include "framework/geometry.hpp"

namespace vesk_ui {

// A path of lines and cubic curves in logical pixels.
class Path {
public:
    enum class Verb : std::uint8_t { Move, Line, Cubic, Close };
    struct Element {
        Verb verb;
        Point p[3];
    };

    Path& move_to(double x, double y);
    Path& line_to(double x, double y);
    Path& cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
    Path& close();
    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }

private:
    std::vector<Element> elements_;
};

// Drawing target handed to paint calls. Only the framework creates scenes.
class Scene {
public:
    struct Backend;  // defined by the framework's painter
    explicit Scene(Backend& backend) : backend_(&backend) {}

    void fill_rect(const Affine& transform, const Rect& rect, const Color& color);
    void fill_round(const Affine& transform, const Rect& rect, double radius, const Color& color);
    void stroke_round(const Affine& transform, const Rect& rect, double radius, double width, const Color& color);
    void fill_path(const Affine& transform, const Path& path, const Color& color);
    // Round joins and round caps.
    void stroke_path(const Affine& transform, const Path& path, double width, const Color& color);
    // Rectangular clip layers nest; every push needs its pop.
    void push_clip(const Affine& transform, const Rect& rect);
    void pop_clip();
    int clip_depth() const;

    Backend& backend() { return *backend_; }

private:
    Backend* backend_;
};

// 8-bit RGBA pixels, straight alpha, rows top to bottom.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// An off-screen image to paint into: device size = logical size x scale.
class Canvas {
public:
    Canvas(int logical_width, int logical_height, double scale = 1.0);
    // With the resolution of a given device, for text drawn as it is drawn there.
    Canvas(int logical_width, int logical_height, double scale, int dpi);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Scene& scene();
    void clear(const Color& color);
    // Ends painting; further scene() calls start again on the same pixels.
    void finish();
    int device_width() const;
    int device_height() const;
    // The resolution text is drawn at, in dots per inch.
    int dpi() const;
    Rgba8 pixel(int device_x, int device_y);
    // Writes an 8-bit RGBA PNG; false with a message on failure.
    bool write_png(const std::filesystem::path& path, std::string* error = nullptr);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_ui
