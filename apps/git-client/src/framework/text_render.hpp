#pragma once
// Measuring, eliding, wrapping and drawing text. Text is UTF-8 and placed by
// its top-left corner; sizes are in logical pixels. Shaped runs are cached, so
// drawing the same labels every frame stays cheap.
#include <memory>
#include <string>
#include <string_view>

#include "framework/color.hpp"
#include "framework/geometry.hpp"
#include "framework/scene.hpp"

namespace vesk_ui {

enum class FontFamily { Interface, Code };

struct TextStyle {
    FontFamily family = FontFamily::Interface;
    int weight = 0;  // 0 regular .. 3 heaviest

    static constexpr TextStyle with_family(FontFamily f) { return {f, 0}; }
    // The monospace code style.
    static constexpr TextStyle code() { return {FontFamily::Code, 0}; }
    static constexpr TextStyle weighted(int w) { return {FontFamily::Interface, w}; }
    constexpr TextStyle with_weight(int w) const { return {family, w}; }
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A face text is drawn in: a style at a size in logical pixels.
struct TextFace {
    TextStyle style;
    float size = 13.0f;
};

// (width, height) of a text; height is the line height.
struct TextExtent {
    float width = 0.0f;
    float height = 0.0f;
};

namespace text_render {

class TextRenderer {
public:
    TextRenderer();
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    TextExtent measure(std::string_view text, float size);
    TextExtent measure_weighted(std::string_view text, int weight, float size);
    TextExtent measure_styled(std::string_view text, const TextStyle& style, float size);

    // The text cut at a character boundary with "…" appended so that it fits
    // max_width; the text itself when it already fits.
    std::string elide_to_width(std::string_view text, float size, float max_width);
    std::string elide_to_width_weighted(std::string_view text, int weight, float size, float max_width);
    std::string elide_to_width_style(std::string_view text, const TextStyle& style, float size, float max_width);

    void draw_text(Scene& scene, std::string_view text, double x, double y, float size, const Color& color,
                   const Affine& transform = Affine::identity());
    void draw_text_weighted(Scene& scene, std::string_view text, double x, double y, int weight, float size,
                            const Color& color, const Affine& transform = Affine::identity());
    void draw_text_styled(Scene& scene, std::string_view text, double x, double y, const TextStyle& style,
                          float size, const Color& color, const Affine& transform = Affine::identity());

    // Wrapped at word boundaries (or anywhere when a word is wider) to
    // max_width; explicit line breaks are kept. Width is that of the widest line.
    TextExtent measure_wrapped(std::string_view text, const TextStyle& style, float size, float max_width);
    void draw_text_wrapped(Scene& scene, std::string_view text, double x, double y, const TextStyle& style,
                           float size, float max_width, const Color& color,
                           const Affine& transform = Affine::identity());

    // How many images of text this renderer has drawn: each text is drawn
    // once per colour and scale, then copied while it stays in memory.
    std::size_t images_made() const;

    // Height of one line and the distance from its top to the baseline.
    float line_height(const TextStyle& style, float size);
    float ascent(const TextStyle& style, float size);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace text_render
}  // namespace vesk_ui
