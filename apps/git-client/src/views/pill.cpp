/*
 * Sizes a label pill and later paints it from those stored sizes, so the painter has to be given
 * the same label, weight and font size that were measured, or the text sits off centre.
 */
#include "views/pill.hpp"

#include <algorithm>

#include "framework/paint.hpp"

namespace git_client {

Pill measure_pill(vesk_ui::text_render::TextRenderer& text, std::string_view label, int weight, float size,
                  double min_height) {
    const auto ext = text.measure_weighted(label, weight, size);
    // Text 40 wide and 16 high with a minimum of 18 gives a pill of 52 by 18.5.
    return {ext.width + 12.0, std::max(double(ext.height) + 2.5, min_height), ext.height};
}

void paint_pill(ViewContext& ctx, const Pill& pill, std::string_view label, int weight, float size, double x,
                double y, const vesk_ui::Color& fill, const vesk_ui::Color& text_color, bool as_card) {
    const Rect rect{x, y, x + pill.width, y + pill.height};
    if (as_card) {
        vesk_ui::surface::card(ctx.scene, ctx.transform, rect, pill.height / 2.0, fill);
    } else {
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, rect, pill.height / 2.0, fill);
    }
    ctx.text.draw_text_weighted(ctx.scene, label, x + 6.0, y + (pill.height - pill.text_height) / 2.0, weight, size,
                                text_color, ctx.transform);
}

}  // namespace git_client
