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
    struct SpriteImage {
        // Premultiplied, device pixels, cut to the glyphs' ink: the
        // transparent margin around them would cost a blend per pixel in every
        // frame and change nothing. Null when it could not be made.
        QImage image;
        // Where the ink starts in the whole image, in device pixels.
        int left = 0;
        int top = 0;
        // The text draws no ink (spaces): nothing to copy.
        bool blank = false;
        // Made: a text first drawn while a frame is recorded is made once the
        // frame is recorded, before it is painted, on one of two threads.
        bool done = false;
    };
    struct Sprite {
        std::shared_ptr<SpriteImage> made;
        // The whole image, before the cut to its ink, in device pixels.
        int width = 0;
        int height = 0;
        // The whole pooled buffer behind the image.
        std::size_t bytes = 0;
        // Stands for the text, face, colour and scale the image shows.
        std::uint64_t fingerprint = 0;
    };
    // What a text's image is made from, copied when the text is first drawn,
    // so that either thread can make it.
    struct SpriteOrder {
        std::string text;
        TextStyle style;
        float size = 0.0f;
        int dpi = qt::kReferenceDpi;
        QColor pen;
        double scale = 1.0;
        int width = 0;
        int height = 0;
        // Measured through a one-line layout (`measure_by_layout`): the image
        // is drawn from such a layout; else from static text.
        bool by_layout = false;
        // The layout measuring made, which only the thread that made it may use.
        std::shared_ptr<QTextLayout> layout;
        std::shared_ptr<SpriteImage> made;
    };
    // Logical pixels of margin around the text in a sprite, for glyphs that
    // reach past their advance or line box (italic overhang, accents,
    // descenders of fallback fonts).
    static constexpr double kSpritePad = 2.0;
    struct SpriteBytes {
        std::size_t operator()(const Sprite& s) const { return 64 + s.bytes; }
    };
    // The order for a text's image at `scale`; its size follows from the
    // text's advance and line height.
    SpriteOrder order_sprite(std::string_view text, const TextStyle& style, float size, int dpi, const QColor& pen,
                             double scale, double advance);
    // Makes the order's image with `font` (the face at the order's resolution)
    // and, for a text measured by layout, `layout` laid out alike.
    static void make_sprite(const SpriteOrder& order, const QFont& font, const QTextLayout* layout);
    // Makes the order's image on a thread other than the one this renderer
    // belongs to, with fonts and a layout of that thread's own.
    static void make_sprite_elsewhere(const SpriteOrder& order);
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
    // Puts `whole`, an image drawn into the pooled `pixels`, into `made` cut
    // to its ink; `made` then owns the buffer (a blank image gives it back).
    static void cut_to_ink(const QImage& whole, unsigned char* pixels, SpriteImage& made);
    // A one-line layout of `text` as measuring makes it; null when Qt makes no line.
    static std::shared_ptr<QTextLayout> one_line_layout(std::string_view text, const QFont& font, QPaintDevice* device);
    // The text's width from a one-line layout, which is kept in `measured`;
    // nullopt for texts with control characters or longer than
    // kMeasuredLayoutBytes, which are measured by the font's metrics alone.
    std::optional<double> measure_by_layout(std::string_view text, const TextStyle& style, float size,
                                            const std::string& key);
    // Wrapped text is laid out at the reference resolution, as it is measured.
    std::shared_ptr<QTextLayout> wrapped_layout(std::string_view text, const TextStyle& style, float size,
                                                float max_width);
};

}  // namespace vesk_ui::text_render
