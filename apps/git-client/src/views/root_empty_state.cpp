/*
 * Paints the screen shown when no repository is open and, in the same pass, stores the rectangles
 * of the path input, the Open button and the recent rows in `app.views`. Everything is placed from
 * a card width and a top computed from the window. The icon, heading, hint and input sit at fixed
 * offsets from that top. Below them a running `y` moves down past whichever of the status message,
 * the Escape hint and the recent list are present.
 */
#include <algorithm>
#include <utility>

#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "framework/widget/button.hpp"
#include "views/root_view.hpp"
#include "views/text_util.hpp"

namespace git_client {

namespace {

// A fork: a stem that splits into two arms, with a dot at each end. Drawn as
// paths, since no installed font is sure to have a glyph for it.
void paint_fork_icon(ViewContext& ctx, double cx, double cy, const vesk_ui::Color& colour) {
    vesk_ui::Path arms;
    arms.move_to(cx, cy + 8.0).line_to(cx, cy + 1.0);
    arms.cubic_to(cx, cy - 3.0, cx - 7.0, cy - 3.0, cx - 7.0, cy - 7.0);
    // The first curve ended at the tip of the left arm, so the path moves back to the junction
    // before the right arm starts.
    arms.move_to(cx, cy + 1.0).cubic_to(cx, cy - 3.0, cx + 7.0, cy - 3.0, cx + 7.0, cy - 7.0);
    vesk_ui::paint::stroke_path(ctx.scene, ctx.transform, arms, 2.4, colour);
    // Each dot's centre lies one unit beyond the end of its line, so the line runs into the dot
    // without a gap.
    for (const auto& [x, y] : {std::pair{cx, cy + 9.0}, std::pair{cx - 7.0, cy - 8.0}, std::pair{cx + 7.0, cy - 8.0}}) {
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, Rect{x - 3.0, y - 3.0, x + 3.0, y + 3.0}, 3.0, colour);
    }
}

}  // namespace

// The "No repository open" card with the path input and the Open button.
void paint_empty_state(ViewContext& ctx) {
    namespace button = vesk_ui::widget::button;
    auto& app = ctx.app;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const Rect w = ctx.window;
    // A margin of 24 on each side until the cap takes over: a window 400 wide gives a card of 352,
    // one 1000 wide gives 520. Below 48 the result is negative, which is why the wrapping code
    // clamps it at zero.
    const double card_width = std::min(w.width() - 48.0, 520.0);
    const double left = w.x0 + (w.width() - card_width) / 2.0;
    // Three tenths of the way down, but at least 80: a height of 800 gives 240, a height of 200
    // gives 80 rather than 60.
    const double top = w.y0 + std::max(0.3 * w.height(), 80.0);
    const double centre = left + card_width / 2.0;

    const Rect tile{centre - 22.0, top, centre + 22.0, top + 44.0};
    vesk_ui::paint::fill_round(ctx.scene, ctx.transform, tile, 12.0, c.accent_soft);
    paint_fork_icon(ctx, centre, top + 22.0, c.accent);

    const auto heading = text.measure_weighted("No repository open", 3, 20.0f);
    text.draw_text_weighted(ctx.scene, "No repository open", centre - heading.width / 2.0, top + 64.0, 3, 20.0f,
                            c.text, ctx.transform);

    // Wrapped to the card and centred when it is narrower.
    auto centred_wrapped = [&](const std::string& line, double y, float size, const vesk_ui::Color& colour) {
        // Measuring and drawing must use the same wrap width and size, or the centring would be
        // worked out for other line breaks than those drawn.
        const auto ext = text.measure_wrapped(line, vesk_ui::TextStyle{}, size, float(std::max(card_width, 0.0)));
        text.draw_text_wrapped(ctx.scene, line, left + std::max(card_width - ext.width, 0.0) / 2.0, y,
                               vesk_ui::TextStyle{}, size, float(std::max(card_width, 0.0)), colour, ctx.transform);
    };
    centred_wrapped("Open a git repository to view its changes, history and branches.", top + 94.0, 13.0f,
                    c.text_muted);

    // The 102 left free holds the gap of 10 and a button 92 wide; a card of 520 leaves the input
    // 418.
    const Rect input{left, top + 134.0, left + card_width - 102.0, top + 174.0};
    const Rect open{input.x1 + 10.0, top + 134.0, left + card_width, top + 174.0};
    app.path_input.apply_layout_external(input);
    app.path_input.draw(ctx.scene, text, c, ctx.transform);
    button::ButtonDescription d;
    d.radius = 8.0;
    d.label = "Open";
    d.rect = open;
    d.disabled = trimmed(app.path_input.text()).empty();
    // Without a pointer position the first operand is empty, so it is tested before being
    // dereferenced.
    d.hovered = app.views.pointer && open.contains(*app.views.pointer);
    d.label_size = 14.0f;
    d.emphasis = button::emphasis::kPrimary;
    d.tone = button::tone::kNeutral;
    button::Button::paint(text, ctx.scene, c, d, ctx.transform);
    app.views.path_input = input;
    app.views.open_button = open;

    double y = top + 190.0;
    if (app.status_message) {
        // While a repository is being read the message says so; otherwise it is why one could not be opened.
        centred_wrapped(*app.status_message, y, 12.5f, app.opening() ? c.text_muted : c.danger);
        y += 28.0;
    }
    if (app.choosing_repository) {
        centred_wrapped("Escape goes back to the open repository.", y, 12.0f, c.text_muted);
        y += 26.0;
    }
    if (!app.recent_repositories.empty()) {
        text.draw_text_weighted(ctx.scene, "Recent", left, y + 6.0, 2, 12.0f, c.text_muted, ctx.transform);
        y += 30.0;
        for (const auto& path : app.recent_repositories) {
            // A row that would cross the window's bottom edge ends the list, so it gets no press
            // target either. With the edge at 600 a row starting at 572 still fits, one at 573
            // does not.
            if (y + 28.0 > w.y1) break;
            const Rect row{left, y, left + card_width, y + 28.0};
            if (app.views.pointer && row.contains(*app.views.pointer)) {
                vesk_ui::paint::fill_round(ctx.scene, ctx.transform, row, 6.0, c.accent_soft);
            }
            // The text keeps 8 free on both sides of the row, so a card of 520 leaves it 504.
            const std::string shown = text.elide_to_width(path, 13.0f, float(card_width - 16.0));
            const auto ext = text.measure(shown, 13.0f);
            text.draw_text(ctx.scene, shown, left + 8.0, y + (28.0 - ext.height) / 2.0, 13.0f, c.accent,
                           ctx.transform);
            // The target keeps the full path, not the shortened text on screen. Rows are appended
            // and nothing in this function clears the list, so it has to be empty before each
            // paint.
            app.views.recent_targets.emplace_back(path, row);
            y += 30.0;
        }
    }
}

}  // namespace git_client
