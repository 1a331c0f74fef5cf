/*
 * Derives initials from a name and paints them centred on a filled circle. The two steps are
 * separate: the drawing takes finished initials, so a caller can compute them once and keep them.
 */
#include "framework/widget/avatar.hpp"

#include <QString>
#include <QStringList>

#include "framework/paint.hpp"
#include "framework/qt/runtime.hpp"

namespace vesk_ui::widget::avatar {

std::string Avatar::initials_for_name(std::string_view name) {
    const QStringList words = qt::to_qstring(name).split(QChar(' '), Qt::SkipEmptyParts);
    QString initials;
    auto first_letter = [](const QString& word) -> QString {
        for (int i = 0; i < word.size(); ++i) {
            if (word.at(i).isLetterOrNumber()) {
                // Keep surrogate pairs whole.
                if (word.at(i).isHighSurrogate() && i + 1 < word.size()) return word.mid(i, 2);
                return word.mid(i, 1);
            }
        }
        return {};
    };
    // Words with no letter or digit are dropped before the first and last are picked, so "Ada
    // Lovelace -" gives "AL" and not just "A".
    QStringList lettered;
    for (const QString& w : words) {
        if (!first_letter(w).isEmpty()) lettered << w;
    }
    if (lettered.isEmpty()) return "?";
    initials += first_letter(lettered.front());
    // A single usable word gives one initial; without this check its letter would appear twice.
    if (lettered.size() > 1) initials += first_letter(lettered.back());
    return initials.toUpper().toStdString();
}

void Avatar::draw_at(text_render::TextRenderer& renderer, Scene& scene, const Rect& square,
                     std::string_view initials, const Color& color, const Affine& transform) {
    // In a rectangle that is not square the circle takes the shorter side and sits at the top-left
    // corner, so 40 by 30 gives a circle 30 wide. The font size follows the side: 30 gives 12.
    const double side = std::min(square.width(), square.height());
    if (side <= 0.0) return;
    const Rect circle{square.x0, square.y0, square.x0 + side, square.y0 + side};
    paint::fill_round(scene, transform, circle, side / 2.0, color);
    const float size = static_cast<float>(side * 0.4);
    const TextExtent extent = renderer.measure_weighted(initials, 2, size);
    renderer.draw_text_weighted(scene, initials, circle.x0 + (side - extent.width) / 2.0,
                                circle.y0 + (side - extent.height) / 2.0, 2, size, Color::white(), transform);
}

}  // namespace vesk_ui::widget::avatar
