#pragma once
// Fully rounded label pills: text width + 12 wide, at least `min_height`
// high, the text 6 from the left edge and vertically centred.
#include <string_view>

#include "framework/color.hpp"
#include "views/view_context.hpp"

namespace git_client {

struct Pill {
    double width = 0.0;
    double height = 0.0;
    double text_height = 0.0;
};

Pill measure_pill(vesk_ui::text_render::TextRenderer& text, std::string_view label, int weight, float size,
                  double min_height);
// Paints the pill with its top-left corner at (x, y); `as_card` draws the
// fill as a surface card (with its hairline edge) instead of a plain fill.
void paint_pill(ViewContext& ctx, const Pill& pill, std::string_view label, int weight, float size, double x,
                double y, const vesk_ui::Color& fill, const vesk_ui::Color& text_color, bool as_card);

}  // namespace git_client
