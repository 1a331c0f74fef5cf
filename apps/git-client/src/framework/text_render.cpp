/*
 * Measures, shortens, wraps and draws text with Qt, caching the costly results under binary keys
 * made from the text and its style. Sizes come from fonts bound to a 96 dpi reference image, so a
 * layout does not depend on the device it is later drawn on. Drawing under a plain translation
 * copies a cached image of the text, cut to its ink; a turned or scaled transform, or an image
 * that could not be made, records a static text step instead. Wrapped text is recorded as a step
 * that draws the layout its measuring also uses. Pixel buffers come from a pool, and each must go
 * back to it exactly once.
 */
#include "framework/text_render.hpp"

#include <QPainter>
#include <QTextLine>

#include <cmath>
#include <cstring>

#include "framework/qt/pixel_pool.hpp"
#include "framework/qt/runtime.hpp"
#include "framework/qt/scene_backend.hpp"
#include "framework/qt/text_engine.hpp"

namespace vesk_ui::qt {

// Turns a pixel size into points for the given device, so the glyphs come out equally large at
// every dpi. 16 px is 12 pt at 96 dpi and 8 pt at 144 dpi, and both resolve back to 16 px.
QFont font_for(const TextStyle& style, float size_px, int device_dpi) {
    QFont font;
    if (style.family == FontFamily::Code) {
        font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono"),
                          QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::Monospace);
    } else {
        font.setFamilies({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
    }
    static constexpr int kWeights[] = {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold};
    // Weights outside 0 to 3 are clamped before they index the table: 7 gives Bold, -1 gives
    // Normal.
    font.setWeight(kWeights[std::clamp(style.weight, 0, 3)]);
    // Qt rejects point sizes of zero or less, so the pixel size is kept at 1 or more; the dpi
    // below is held to 1 or more to keep the division defined.
    const double px = std::max(1.0f, size_px);
    font.setPointSizeF(px * 72.0 / std::max(device_dpi, 1));
    // Unhinted outlines keep advances independent of the device scale, so a
    // layout measured once fits at every device pixel ratio.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// QTextLayout takes its text as one paragraph and does not break at a newline character. A line
// separator does force a new line, so wrapped text goes through here first.
QString with_line_separators(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

}  // namespace vesk_ui::qt

namespace vesk_ui::text_render {

namespace {

// What kind of step a fingerprint is of.
enum StepKind : std::uint64_t { kTurnedText = 200, kWrappedText };

// The painter is used unchecked, so callers must have tested it for null, as both drawing methods
// do before they get here.
int device_dpi(Scene& scene) {
    QPaintDevice* device = scene.backend().painter->device();
    return device ? device->logicalDpiY() : qt::kReferenceDpi;
}

// The smallest rectangle holding every pixel that is not fully transparent,
// in `image` (premultiplied ARGB); empty when there is none.
QRect ink_bounds(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    // Most rows looked at are blank: a row is read eight bytes at a time and
    // all of it, which is cheaper than stopping at the first pixel with ink.
    const auto row_has_ink = [&](int y) {
        const uchar* line = image.constScanLine(y);
        // Four bytes per pixel means the eight-byte loop leaves either nothing or exactly one
        // pixel. A row of 5 pixels is 20 bytes: two full reads, then the last four bytes.
        const std::size_t bytes = static_cast<std::size_t>(w) * 4;
        // In premultiplied ARGB a fully transparent pixel is all zero bits, so OR-ing the whole
        // row together tells whether any pixel has ink.
        std::uint64_t any = 0;
        std::size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            // Copied with memcpy rather than read through a cast pointer, which would break the
            // aliasing rules.
            std::uint64_t two;
            std::memcpy(&two, line + i, 8);
            any |= two;
        }
        if (i < bytes) {
            std::uint32_t last;
            std::memcpy(&last, line + i, 4);
            any |= last;
        }
        return any != 0;
    };
    int top = 0;
    while (top < h && !row_has_ink(top)) ++top;
    if (top == h) return {};
    int bottom = h - 1;
    while (bottom > top && !row_has_ink(bottom)) --bottom;
    // Starting values outside the image make the first row search its full width. Later rows look
    // only beyond what is already found: with w = 10 and ink at 3 to 6 so far, the next row tests
    // x = 0 to 2 and 9 down to 7.
    int left = w;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < left; ++x) {
            if (line[x] != 0) {
                left = x;
                break;
            }
        }
        for (int x = w - 1; x > right; --x) {
            if (line[x] != 0) {
                right = x;
                break;
            }
        }
    }
    // Both corners are inclusive, so ink from x = 3 to 6 gives a width of 4.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

// Takes over `pixels` on every path: the buffer is either given back here or handed to the
// sprite's image, whose cleanup gives it back. The caller must not return it again, nor use
// `whole` afterwards.
TextRenderer::Impl::Sprite TextRenderer::Impl::cut_to_ink(const QImage& whole, unsigned char* pixels,
                                                          std::size_t bytes) {
    const QRect ink = ink_bounds(whole);
    Sprite sprite;
    if (ink.isEmpty()) {
        // The text draws nothing; its buffer goes back at once.
        qt::give_back_pixels(pixels);
        sprite.blank = true;
        return sprite;
    }
    // The full buffer's size, not that of the cut, because the cut image keeps the whole buffer
    // alive.
    sprite.bytes = bytes;
    // The ink's rectangle of the same buffer, which goes back to the pool
    // when the cut image is freed.
    const qsizetype stride = whole.bytesPerLine();
    // Address of the ink's first pixel. With a stride of 400 bytes and ink starting at row 2,
    // column 5, it lies 2 * 400 + 5 * 4 = 820 bytes in.
    unsigned char* start = pixels + ink.top() * stride + ink.left() * 4;
    // The stride stays that of the whole image, so each row step skips the pixels outside the ink.
    // The cleanup is given `pixels`, not `start`, since the pool must get back the address it
    // handed out.
    sprite.image = QImage(start, ink.width(), ink.height(), stride, QImage::Format_ARGB32_Premultiplied,
                          qt::give_back_pixels, pixels);
    // A null image has not taken the buffer over, so it is returned by hand. The empty sprite is
    // not marked blank, which sends draw_text_styled to its static text path.
    if (sprite.image.isNull()) {
        qt::give_back_pixels(pixels);
        return {};
    }
    // The resolution is carried over but not the device pixel ratio: the cut image, like `left`
    // and `top`, counts in device pixels.
    sprite.image.setDotsPerMeterX(whole.dotsPerMeterX());
    sprite.image.setDotsPerMeterY(whole.dotsPerMeterY());
    sprite.left = ink.left();
    sprite.top = ink.top();
    return sprite;
}

TextRenderer::Impl::Impl() {
    // 96 dpi: 3780 dots per metre.
    reference.setDotsPerMeterX(3780);
    reference.setDotsPerMeterY(3780);
}

// Keys compare as raw bytes, so the head must hold no padding: six four-byte fields fill 24 bytes
// and the double follows directly. A new field that opened a gap would put undefined bytes in the
// key and make equal inputs miss the cache.
std::string TextRenderer::Impl::key(std::string_view text, const TextStyle& style, float size, int dpi, float width,
                                    std::uint32_t rgba, double scale) {
    // Fixed-size binary head, then the text: built on every draw, so no formatting.
    struct Head {
        std::int32_t family, weight, dpi;
        float size, width;
        std::uint32_t rgba;
        double scale;
    } head{static_cast<std::int32_t>(style.family), style.weight, dpi, size, width, rgba, scale};
    std::string k;
    k.resize(sizeof head + text.size());
    std::memcpy(k.data(), &head, sizeof head);
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(k.data() + sizeof head, text.data(), text.size());
    return k;
}

const QFont& TextRenderer::Impl::font(const TextStyle& style, float size, int dpi) {
    const std::string k = key({}, style, size, dpi);
    auto it = fonts.find(k);
    if (it == fonts.end()) it = fonts.emplace(k, qt::font_for(style, size, dpi)).first;
    return it->second;
}

// Binding the font to the `reference` image makes Qt resolve its points at that image's 96 dpi,
// not at the dpi of a screen.
const QFont& TextRenderer::Impl::reference_font(const TextStyle& style, float size) {
    const std::string k = key({}, style, size, qt::kReferenceDpi);
    auto it = reference_fonts.find(k);
    if (it == reference_fonts.end()) it = reference_fonts.emplace(k, QFont(qt::font_for(style, size), &reference)).first;
    return it->second;
}

// Each metrics object sits behind its own pointer, so the returned reference stays valid when the
// map grows.
const QFontMetricsF& TextRenderer::Impl::metrics(const TextStyle& style, float size) {
    const std::string k = key({}, style, size, qt::kReferenceDpi);
    auto it = metrics_by_font.find(k);
    if (it == metrics_by_font.end()) {
        it = metrics_by_font
                 .emplace(k, std::make_unique<QFontMetricsF>(reference_font(style, size), &reference))
                 .first;
    }
    return *it->second;
}

// Measuring and drawing both come here, so equal text, style, size and width break into the same
// lines. The result is shared because a recorded drawing step holds on to it, whatever becomes of
// the cache entry.
std::shared_ptr<QTextLayout> TextRenderer::Impl::wrapped_layout(std::string_view text, const TextStyle& style,
                                                                float size, float max_width) {
    const std::string k = key(text, style, size, qt::kReferenceDpi, max_width);
    if (auto* found = wrapped.find(k)) return *found;
    auto layout = std::make_shared<QTextLayout>(qt::with_line_separators(qt::to_qstring(text)),
                                                reference_font(style, size), &reference);
    QTextOption option;
    // Breaks between words where possible, and inside a word that is wider than the whole line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    // Keeps the shaped glyphs after endLayout, which would otherwise drop them and have each draw
    // shape the text again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0.0;
    const double width = std::max(1.0f, max_width);
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0.0, y));
        y += line.height();
    }
    layout->endLayout();
    return wrapped.insert(k, std::move(layout));
}

// Draws the text once into a pooled buffer and returns it cut to its ink. The glyphs come from
// `laid_out` if given, else from `shaped`, else they are shaped anew. An empty, non-blank sprite
// means no image could be made and the caller has to draw directly.
TextRenderer::Impl::Sprite TextRenderer::Impl::render_sprite(std::string_view text, const TextStyle& style, float size,
                                                              int dpi, const QColor& pen, double scale, double advance,
                                                              const QStaticText* shaped, const QTextLayout* laid_out) {
    // Counted ahead of the early returns, so a failed attempt counts too.
    ++sprites_made;
    const QFontMetricsF& fm = metrics(style, size);
    const double width = advance + 2 * kSpritePad;
    const double height = fm.height() + 2 * kSpritePad;
    // Rounded up so that a partly covered last pixel is kept: 50.2 logical pixels at scale 1.5 are
    // 75.3, giving 76.
    const int w = static_cast<int>(std::ceil(width * scale));
    const int h = static_cast<int>(std::ceil(height * scale));
    if (w <= 0 || h <= 0) return {};
    const auto bytes_per_line = static_cast<std::size_t>(w) * 4;
    const std::size_t bytes = bytes_per_line * static_cast<std::size_t>(h);
    unsigned char* pixels = qt::take_pixels(bytes);
    if (!pixels) return {};
    // Drawn whole, then kept cut to its ink; only the cut image owns the buffer.
    QImage whole(pixels, w, h, static_cast<qsizetype>(bytes_per_line), QImage::Format_ARGB32_Premultiplied);
    if (whole.isNull()) {
        qt::give_back_pixels(pixels);
        return {};
    }
    // The image must report the dpi the font was made for, or its point size would resolve to
    // another pixel size. 96 dpi gives 3780 dots per metre.
    const int dots_per_metre = static_cast<int>(std::lround(dpi / 0.0254));
    whole.setDotsPerMeterX(dots_per_metre);
    whole.setDotsPerMeterY(dots_per_metre);
    // From here the painter works in logical pixels: at scale 2, x = 10 lands on device pixel 20.
    whole.setDevicePixelRatio(scale);
    // Wrapping a buffer in a QImage does not clear it, and ink_bounds would take leftover bytes
    // for ink.
    whole.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read for their ink.
        QPainter painter(&whole);
        qt::prepare_painter(painter);
        painter.setFont(font(style, size, dpi));
        painter.setPen(pen);
        // A layout and a static text are both placed by their top left corner, not by the
        // baseline, so the same offset serves all three branches. The pad leaves room for glyphs
        // that reach outside their box.
        if (laid_out) {
            laid_out->draw(&painter, QPointF(kSpritePad, kSpritePad));
        } else if (shaped) {
            painter.drawStaticText(QPointF(kSpritePad, kSpritePad), *shaped);
        } else {
            QStaticText st(qt::to_qstring(text));
            // Without this Qt guesses the format, and text such as "<b>" could be taken for
            // markup.
            st.setTextFormat(Qt::PlainText);
            painter.drawStaticText(QPointF(kSpritePad, kSpritePad), st);
        }
    }
    return cut_to_ink(whole, pixels, bytes);
}

// Returns the width of the text as a single line, or nothing when the caller must ask the font
// metrics instead. On success the layout is also stored in `measured` under the caller's key,
// where draw_text_styled looks for ready-made glyphs.
std::optional<double> TextRenderer::Impl::measure_by_layout(std::string_view text, const TextStyle& style, float size,
                                                            const std::string& key) {
    // Tabs, line breaks and other control characters keep the metrics' own
    // handling, which a layout does not share; long texts are not kept.
    // The metrics also stop at U+009C, which separates a text's length variants.
    if (text.size() > kMeasuredLayoutBytes || text.find("\xC2\x9C") != std::string_view::npos) return std::nullopt;
    for (const char c : text) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // pass for control characters. 0xC3, the first byte of "é", would read as -61.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    auto layout = std::make_shared<QTextLayout>(qt::to_qstring(text), reference_font(style, size), &reference);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (!line.isValid()) {
        layout->endLayout();
        return std::nullopt;
    }
    line.setPosition(QPointF(0.0, 0.0));
    layout->endLayout();
    // The line was given no width, so endLayout is what fills it; the advance is read after that.
    // It is also read before the layout is handed to the cache, because the line only refers into
    // the layout.
    const double width = line.horizontalAdvance();
    measured.insert(key, std::move(layout));
    return width;
}

// Qt fonts need a GUI application. Impl can be built before it is ensured because its fonts are
// made only on first use.
TextRenderer::TextRenderer() : impl_(std::make_unique<Impl>()) { qt::ensure_application(false); }
TextRenderer::~TextRenderer() = default;

TextExtent TextRenderer::measure(std::string_view text, float size) { return measure_styled(text, {}, size); }
TextExtent TextRenderer::measure_weighted(std::string_view text, int weight, float size) {
    return measure_styled(text, TextStyle::weighted(weight), size);
}
// The height is the font's line height whatever the text, so empty text still has one. The key
// uses the reference dpi, and the same key files the layout in `measured`; draw_text_styled must
// build it alike to find it.
TextExtent TextRenderer::measure_styled(std::string_view text, const TextStyle& style, float size) {
    const std::string k = Impl::key(text, style, size, qt::kReferenceDpi);
    if (auto* found = impl_->extents.find(k)) return *found;
    const QFontMetricsF& fm = impl_->metrics(style, size);
    const auto by_layout = impl_->measure_by_layout(text, style, size, k);
    const double width = by_layout ? *by_layout : fm.horizontalAdvance(qt::to_qstring(text));
    const TextExtent extent{static_cast<float>(width), static_cast<float>(fm.height())};
    return impl_->extents.insert(k, extent);
}

std::string TextRenderer::elide_to_width(std::string_view text, float size, float max_width) {
    return elide_to_width_style(text, {}, size, max_width);
}
std::string TextRenderer::elide_to_width_weighted(std::string_view text, int weight, float size, float max_width) {
    return elide_to_width_style(text, TextStyle::weighted(weight), size, max_width);
}
// Text that fits is returned unchanged, an exact fit included: measured at 120, it stays whole for
// a width of 120 and is cut at its end for 119. The cut version is cached per width.
std::string TextRenderer::elide_to_width_style(std::string_view text, const TextStyle& style, float size,
                                               float max_width) {
    if (measure_styled(text, style, size).width <= max_width) return std::string(text);
    // Lists elide the same long names every frame; shaping them again is not cheap.
    const std::string k = Impl::key(text, style, size, qt::kReferenceDpi, max_width);
    if (const std::string* found = impl_->elided.find(k)) return *found;
    const QFontMetricsF& fm = impl_->metrics(style, size);
    return impl_->elided.insert(
        k, fm.elidedText(qt::to_qstring(text), Qt::ElideRight, std::max(0.0f, max_width)).toStdString());
}

void TextRenderer::draw_text(Scene& scene, std::string_view text, double x, double y, float size,
                             const Color& color, const Affine& transform) {
    draw_text_styled(scene, text, x, y, {}, size, color, transform);
}
void TextRenderer::draw_text_weighted(Scene& scene, std::string_view text, double x, double y, int weight,
                                      float size, const Color& color, const Affine& transform) {
    draw_text_styled(scene, text, x, y, TextStyle::weighted(weight), size, color, transform);
}
// Takes `x` and `y` as the top left corner of the text. The cached image serves only transforms
// that purely translate; anything else, or a failed image, goes on to the static text step further
// down.
void TextRenderer::draw_text_styled(Scene& scene, std::string_view text, double x, double y,
                                    const TextStyle& style, float size, const Color& color,
                                    const Affine& transform) {
    if (text.empty() || color.alpha <= 0.0f || !scene.backend().painter) return;
    auto& backend = scene.backend();
    const int dpi = device_dpi(scene);
    const QColor pen = qt::to_qcolor(color);
    const bool translate_only = transform.a == 1.0 && transform.d == 1.0 && transform.b == 0.0 && transform.c == 0.0;
    Impl::Sprite* sprite = nullptr;
    if (translate_only) {
        // The pixels depend on colour and scale, so both are in the key. The position is not, so
        // text that merely moves, as in scrolling, reuses its image.
        const std::string sk = Impl::key(text, style, size, dpi, -1.0f, pen.rgba(), backend.scale);
        sprite = impl_->sprites.find(sk);
        if (!sprite) {
            // First sight: the glyphs are laid out and drawn once, into the image,
            // so the next frame copies it instead of blending every glyph anew.
            const double advance = measure_styled(text, style, size).width;
            // Found only if this text was drawn through the static text path before. This is a
            // lookup, not a demand: when neither this nor a layout turns up, render_sprite shapes
            // the text itself.
            const QStaticText* shaped = impl_->statics.find(Impl::key(text, style, size, dpi));
            // Measuring laid the text out; its glyphs have the same pixel size on every device.
            const std::shared_ptr<QTextLayout>* laid_out =
                impl_->measured.find(Impl::key(text, style, size, qt::kReferenceDpi));
            sprite = &impl_->sprites.insert(
                sk, impl_->render_sprite(text, style, size, dpi, pen, backend.scale, advance, shaped,
                                         laid_out ? laid_out->get() : nullptr));
        }
    }
    // Text without ink, such as spaces, stays cached as blank, so later frames stop here without
    // rendering it again.
    if (sprite && sprite->blank) return;
    if (sprite && !sprite->image.isNull()) {
        // Device pixels one to one: the image lands on whole pixels and is
        // copied with the fast blend instead of being resampled.
        const double s = backend.scale;
        // The padded box is rounded to a whole device pixel first, then the ink's offset, already
        // whole, is added. A box edge at 10.3 and scale 1.5 is 15.45, so 15; with `left` = 4 the
        // image starts at 19.
        const double dx = std::round((transform.e + x - Impl::kSpritePad) * s) + sprite->left;
        const double dy = std::round((transform.f + y - Impl::kSpritePad) * s) + sprite->top;
        qt::draw_device_image(backend, sprite->image, dx, dy);
        return;
    }
    const std::string k = Impl::key(text, style, size, dpi);
    // Keyed without colour or transform: both are set on the painter when the step runs, so one
    // shaped text serves them all.
    QStaticText* st = impl_->statics.find(k);
    const QFont& font = impl_->font(style, size, dpi);
    if (!st) {
        QStaticText fresh(qt::to_qstring(text));
        fresh.setTextFormat(Qt::PlainText);
        fresh.setPerformanceHint(QStaticText::AggressiveCaching);
        st = &impl_->statics.insert(k, std::move(fresh));
    }
    // Turned or scaled text: where its pixels fall is not worked out, so the
    // step counts as touching all of the clip in force.
    constexpr double kAnywhere = 1e9;
    backend.draw(
        Rect{-kAnywhere, -kAnywhere, kAnywhere, kAnywhere},
        [&] {
            // Covers everything the step below paints from: `k` stands for the text and font,
            // followed by colour, position and transform. A new input to the step must be added
            // here too, or two different drawings would share a fingerprint.
            return Fingerprint(kTurnedText).add(k).add(static_cast<std::uint64_t>(pen.rgba())).add(x).add(y).add(transform).value();
        },
        [transform, x, y, pen, st = *st, font](Scene::Backend& b) {
            // The step works on its own copies of the static text and font, so it does not depend
            // on cache entries staying in place.
            QPainter& p = *b.painter;
            b.set_transform(transform);
            p.setFont(font);
            // The font was set on the painter directly, so the backend's own record of the current
            // font no longer holds.
            b.font = nullptr;
            p.setPen(pen);
            p.drawStaticText(QPointF(x, y), st);
        },
        nullptr, DisplayList::Thread::Recording);
}

// The width is that of the widest line, which can be well below `max_width`; the height is the
// bottom of the last line, so three lines of 20 give 60. With no lines at all it is still one line
// high.
TextExtent TextRenderer::measure_wrapped(std::string_view text, const TextStyle& style, float size,
                                         float max_width) {
    auto layout = impl_->wrapped_layout(text, style, size, max_width);
    double width = 0.0;
    double height = 0.0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        width = std::max(width, line.naturalTextWidth());
        height = line.y() + line.height();
    }
    if (layout->lineCount() == 0) height = impl_->metrics(style, size).height();
    return {static_cast<float>(width), static_cast<float>(height)};
}

void TextRenderer::draw_text_wrapped(Scene& scene, std::string_view text, double x, double y,
                                     const TextStyle& style, float size, float max_width, const Color& color,
                                     const Affine& transform) {
    if (text.empty() || color.alpha <= 0.0f || !scene.backend().painter) return;
    auto layout = impl_->wrapped_layout(text, style, size, max_width);
    // The box is relative to the layout's own origin, so it is moved by `x` and `y` before the
    // transform is applied.
    const QRectF box = layout->boundingRect();
    // Glyphs may reach a little past their advances (italics, overhangs).
    const double overhang = impl_->metrics(style, size).height() / 2.0;
    scene.backend().draw(
        map_bounds(transform, Rect{x + box.left(), y + box.top(), x + box.right(), y + box.bottom()}, overhang),
        [&] {
            return Fingerprint(kWrappedText)
                .add(Impl::key(text, style, size, device_dpi(scene)))
                .add(max_width)
                .add(color)
                .add(x)
                .add(y)
                .add(transform)
                .value();
        },
        [layout, transform, x, y, pen = qt::to_qcolor(color)](Scene::Backend& b) {
            // The step shares ownership of the layout, which therefore lives at least as long as
            // the step does.
            b.set_transform(transform);
            b.painter->setPen(pen);
            layout->draw(b.painter, QPointF(x, y));
            b.font = nullptr;  // the layout may leave its own font set
        },
        nullptr, DisplayList::Thread::Recording);
}

std::size_t TextRenderer::images_made() const { return impl_->sprites_made; }

float TextRenderer::line_height(const TextStyle& style, float size) {
    return static_cast<float>(impl_->metrics(style, size).height());
}
// Distance from the top of a line to its baseline. As text is drawn from its top, an ascent of 15
// puts the baseline of text drawn at y = 100 near 115.
float TextRenderer::ascent(const TextStyle& style, float size) {
    return static_cast<float>(impl_->metrics(style, size).ascent());
}

}  // namespace vesk_ui::text_render
