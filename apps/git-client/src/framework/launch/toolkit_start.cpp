// Starting the toolkit ahead of the first frame, so that an application can
// read its data on another thread meanwhile.
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>

#include "framework/launch/launch.hpp"
#include "framework/qt/pixel_pool.hpp"
#include "framework/qt/runtime.hpp"
#include "framework/qt/text_engine.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"

namespace vesk_ui::launch {

void prepare_platform(bool headless) { qt::choose_platform(headless); }

double screen_scale() {
    qt::ensure_application(false);
    const QScreen* screen = QGuiApplication::primaryScreen();
    return std::clamp(screen != nullptr ? screen->devicePixelRatio() : 1.0, 1.0, 2.0);
}

void start_toolkit(bool headless) {
    qt::ensure_application(headless);
    // The first screens' images of text and cards then touch no fresh memory.
    // They take four times the pixels at device scale 2, where the reserve
    // pays most: 2 MB at scale 1, 12 MB at scale 2 (huge pages make it cheap).
    const double scale = screen_scale();
    qt::reserve_pixels(static_cast<std::size_t>(scale * scale * (1.0 + 0.5 * (scale - 1.0)) * double(2u << 20)));
    // The first frame's text needs the font configuration and the faces of
    // both families at every weight; loading them now overlaps that with the
    // caller's own work. Qt keeps them in its per-thread font cache.
    QImage reference(1, 1, QImage::Format_ARGB32_Premultiplied);
    for (const TextStyle style : {TextStyle::weighted(0), TextStyle::weighted(1), TextStyle::weighted(2),
                                  TextStyle::weighted(3), TextStyle::code()}) {
        (void)QFontMetricsF(qt::font_for(style, 13.0f, qt::kReferenceDpi), &reference).horizontalAdvance(QStringLiteral("x"));
    }
}

std::size_t warm_text_faces(std::span<const TextFace> faces, double scale, const std::function<bool()>& keep_going) {
    static const std::string printable = [] {
        std::string text;
        for (char c = ' '; c < 0x7f; ++c) text += c;
        return text;
    }();
    // Qt keeps rasterised glyphs and shapers per thread and per font, and the
    // images drawn here are thrown away with this renderer: only those stay.
    text_render::TextRenderer text;
    Canvas canvas(1, 1, scale);
    std::size_t drawn = 0;
    for (const TextFace& face : faces) {
        if (!keep_going()) break;
        text.draw_text_styled(canvas.scene(), printable, 0.0, 0.0, face.style, face.size, Color::rgba(0, 0, 0));
        ++drawn;
    }
    canvas.finish();
    return drawn;
}

}  // namespace vesk_ui::launch
