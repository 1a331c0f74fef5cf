// The "?" overlay: every keyboard shortcut in a card over a dimmed window.
#include <algorithm>

#include "framework/paint.hpp"
#include "views/root_keys.hpp"
#include "views/root_view.hpp"

namespace git_client {

void paint_shortcut_overlay(ViewContext& ctx) {
    const auto& c = ctx.colors;
    const Rect w = ctx.window;
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, w, vesk_ui::Color::black().with_alpha(0.45f));
    const auto& list = shortcut_list();
    constexpr float kSize = 12.5f;
    constexpr double kPad = 20.0, kGap = 24.0, kRow = 26.0;
    double keys_width = 0.0, text_width = 0.0;
    // The measuring pass uses the same weight and size as the drawing pass below, so the second
    // column starts clear of the widest key text.
    for (const auto& [keys, what] : list) {
        keys_width = std::max(keys_width, double(ctx.text.measure_weighted(keys, 2, kSize).width));
        text_width = std::max(text_width, double(ctx.text.measure(what, kSize).width));
    }
    const double title_height = 34.0;
    // Key text 100 wide and descriptions 200 wide give 100 + 24 + 200 + 40 = 364. In a smaller
    // window the cap leaves 8 pixels on either side of the centred card.
    const double width = std::min(keys_width + kGap + text_width + 2.0 * kPad, w.width() - 16.0);
    const double height = std::min(title_height + double(list.size()) * kRow + 2.0 * kPad, w.height() - 16.0);
    const double x0 = w.x0 + (w.width() - width) / 2.0, y0 = w.y0 + (w.height() - height) / 2.0;
    const Rect card{x0, y0, x0 + width, y0 + height};
    vesk_ui::surface::card(ctx.scene, ctx.transform, card, 10.0, c.surface);
    // When the height is capped, the row loop still runs through the whole list, and this clip
    // cuts off what falls below the card. It needs the matching pop after the loop.
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, card);
    ctx.text.draw_text_weighted(ctx.scene, "Keyboard shortcuts", x0 + kPad, y0 + kPad, 2, 15.0f, c.text,
                                ctx.transform);
    double y = y0 + kPad + title_height;
    // At full width this comes to text_width; a capped card shrinks it and descriptions are
    // elided. The floor of 20 keeps the room positive when the keys alone fill the card.
    const double text_room = std::max(width - 2.0 * kPad - keys_width - kGap, 20.0);
    for (const auto& [keys, what] : list) {
        ctx.text.draw_text_weighted(ctx.scene, keys, x0 + kPad, y, 2, kSize, c.text, ctx.transform);
        ctx.text.draw_text(ctx.scene, ctx.text.elide_to_width(what, kSize, float(text_room)),
                           x0 + kPad + keys_width + kGap, y, kSize, c.text_muted, ctx.transform);
        y += kRow;
    }
    vesk_ui::paint::pop_clip(ctx.scene);
}

}  // namespace git_client
