#pragma once
// Fonts and shaped-text caches behind text_render::TextRenderer.
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QStaticText>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "framework/generation_cache.hpp"
#include "framework/text_render.hpp"

namespace vesk_ui::qt {

// Logical pixels map to font sizes at this resolution everywhere, so text
// measures the same on every device.
inline constexpr int kReferenceDpi = 96;

QFont font_for(const TextStyle& style, float size_px, int device_dpi = kReferenceDpi);
// QTextLayout wants U+2028 where the text has a line feed.
QString with_line_separators(QString text);

}  // namespace vesk_ui::qt

namespace vesk_ui::text_render {

struct TextRenderer::Impl {
    QImage reference{1, 1, QImage::Format_ARGB32_Premultiplied};
    GenerationCache<TextExtent> extents{4096};
    GenerationCache<std::string> elided{2048};
    GenerationCache<QStaticText> statics{2048};
    // Labels drawn again and again are kept as ready pixels in their colour at
    // device resolution: copying them is several times cheaper than blending
    // each glyph's coverage anew. A text's glyphs are drawn once, into its image,
    // the first time it is drawn: the frame after a screen change then copies
    // every label instead of rendering them all at once.
    struct Sprite {
        // Premultiplied, device pixels, cut to the glyphs' ink: the
        // transparent margin around them would cost a blend per pixel in every
        // frame and change nothing. Null when it could not be made.
        QImage image;
        // Where the ink starts in the whole image, in device pixels.
        int left = 0;
        int top = 0;
        // The text draws no ink (spaces): nothing to copy.
        bool blank = false;
        // The whole pooled buffer behind the image (none when blank).
        std::size_t bytes = 0;
    };
    // Logical pixels of margin around the text in a sprite, for glyphs that
    // reach past their advance or line box (italic overhang, accents,
    // descenders of fallback fonts).
    static constexpr double kSpritePad = 2.0;
    struct SpriteBytes {
        std::size_t operator()(const Sprite& s) const { return 64 + s.bytes; }
    };
    // Bounded by the pixels held: up to twice this many bytes.
    GenerationCache<Sprite, SpriteBytes> sprites{32u << 20};
    std::size_t sprites_made = 0;
    GenerationCache<std::shared_ptr<QTextLayout>> wrapped{256};
    // One-line layouts made when a text is measured: drawing the text the first
    // time (into its image) reuses the glyphs instead of shaping it again.
    GenerationCache<std::shared_ptr<QTextLayout>> measured{1024};
    static constexpr std::size_t kMeasuredLayoutBytes = 512;
    std::unordered_map<std::string, std::unique_ptr<QFontMetricsF>> metrics_by_font;
    std::unordered_map<std::string, QFont> fonts;

    // The font for a style, size and device resolution, built once.
    const QFont& font(const TextStyle& style, float size, int dpi);
    // The font for a style and size bound to `reference`, built once: layouts
    // made with it share its resolved font instead of looking it up again
    // (about a tenth of drawing a new text).
    const QFont& reference_font(const TextStyle& style, float size);
    std::unordered_map<std::string, QFont> reference_fonts;

    Impl();
    const QFontMetricsF& metrics(const TextStyle& style, float size);
    static std::string key(std::string_view text, const TextStyle& style, float size, int dpi, float width = -1.0f,
                           std::uint32_t rgba = 0, double scale = 0.0);
    // `width` is the text's advance; `shaped`, when given, the text already
    // laid out for this font, so that making the image shapes nothing again.
    // `laid_out`, when given, is the text's one-line layout at the reference resolution.
    Sprite render_sprite(std::string_view text, const TextStyle& style, float size, int dpi, const QColor& pen,
                         double scale, double width, const QStaticText* shaped, const QTextLayout* laid_out);
    // The text's width from a one-line layout, which is kept in `measured`;
    // nullopt for texts with control characters or longer than
    // kMeasuredLayoutBytes, which are measured by the font's metrics alone.
    // The sprite of `whole`, an image drawn into the pooled `pixels`
    // (`bytes` long), which the sprite then owns (a blank one gives it back).
    static Sprite cut_to_ink(const QImage& whole, unsigned char* pixels, std::size_t bytes);
    std::optional<double> measure_by_layout(std::string_view text, const TextStyle& style, float size,
                                            const std::string& key);
    // Wrapped text is laid out at the reference resolution, as it is measured.
    std::shared_ptr<QTextLayout> wrapped_layout(std::string_view text, const TextStyle& style, float size,
                                                float max_width);
};

}  // namespace vesk_ui::text_render
