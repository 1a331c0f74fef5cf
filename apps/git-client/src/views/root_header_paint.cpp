/*
 * Paints the header from a finished `HeaderLayout` and records the rectangles of the drawn
 * controls in `app.views`. `paint_header` lays down the background and then calls one helper for
 * each part. `paint_status_cause` is called separately and hangs its card from the status line
 * rectangle that the title block stores, so it belongs after the header, where it also lands on
 * top.
 */
#include <algorithm>

#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "views/pill.hpp"
#include "views/root_view.hpp"

namespace git_client {
namespace {

using vesk_ui::Color;

// Used both to draw the dismiss control and to hold back room for it, so text and control stay in
// step.
constexpr double kDismissSize = 14.0;

// A small cross in a soft circle: the control that dismisses a failure.
void paint_dismiss_cross(ViewContext& ctx, const Rect& r) {
    const auto& c = ctx.colors;
    const bool hovered = ctx.app.views.pointer && r.contains(*ctx.app.views.pointer);
    // Half the width as the corner radius makes a circle, as long as the rectangle is square.
    vesk_ui::paint::fill_round(ctx.scene, ctx.transform, r, r.width() / 2.0,
                               hovered ? c.danger.with_alpha(0.25f) : c.danger.with_alpha(0.12f));
    const double inset = 4.0;
    vesk_ui::Path cross;
    cross.move_to(r.x0 + inset, r.y0 + inset).line_to(r.x1 - inset, r.y1 - inset);
    // The second move starts a separate stroke, so the two diagonals are not joined along a side.
    cross.move_to(r.x1 - inset, r.y0 + inset).line_to(r.x0 + inset, r.y1 - inset);
    vesk_ui::paint::stroke_path(ctx.scene, ctx.transform, cross, 1.5, c.danger);
}

}  // namespace

// The cause of a failure, in a card under the status line, while the
// pointer rests on the status line or after a press on it.
void paint_status_cause(ViewContext& ctx) {
    auto& app = ctx.app;
    const auto cause = app.shown_status_cause();
    const auto& caches = app.views;
    if (!cause || !caches.status_line.is_present()) return;
    const bool hovered = caches.pointer && (caches.status_line.contains(*caches.pointer));
    // A press keeps the card open after the pointer has left the line.
    if (!hovered && !app.status_cause_open) return;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    // Runs from the status line's left edge to 12 short of the window's right edge, at most 480: a
    // line at 64 in a window ending at 400 gives 324. The floor of 60 keeps the wrap width below
    // it positive.
    const double width = std::max(std::min(480.0, ctx.window.x1 - caches.status_line.x0 - 12.0), 60.0);
    const float wrap = float(width - 20.0);
    const auto ext = text.measure_wrapped(*cause, vesk_ui::TextStyle{}, 12.0f, wrap);
    // The card is as tall as the wrapped text plus 8 above and below, and starts 6 under the
    // status line.
    const Rect card{caches.status_line.x0, caches.status_line.y1 + 6.0, caches.status_line.x0 + width,
                    caches.status_line.y1 + 6.0 + ext.height + 16.0};
    vesk_ui::surface::card(ctx.scene, ctx.transform, card, 8.0, c.background);
    text.draw_text_wrapped(ctx.scene, *cause, card.x0 + 10.0, card.y0 + 8.0, vesk_ui::TextStyle{}, 12.0f, wrap,
                           c.text, ctx.transform);
}

namespace {

// Title, branch pill and status line, vertically centred in the first row.
void paint_title_block(ViewContext& ctx, const HeaderLayout& h) {
    auto& app = ctx.app;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const double limit = std::max(h.title_right_limit - h.title_x, 40.0);
    // The gap of 3 between the two lines is also part of the row height in `layout_header`; change
    // both together. A title of 18 and a status of 14 in a row of 56 start 10.5 down.
    const double block_top = ctx.window.y0 + (h.row_height - (h.title_height + 3.0 + h.status_height)) / 2.0;

    // The built-in sample says so, so that nobody mistakes it for their own repository.
    const std::string name = app.repository_path ? app.snapshot.name : app.snapshot.name + " (sample)";
    const std::string title = text.elide_to_width_weighted(name, 3, 15.0f, float(limit));
    const double title_width = title.empty() ? 0.0 : text.measure_weighted(title, 3, 15.0f).width;
    text.draw_text_weighted(ctx.scene, title, h.title_x, block_top, 3, 15.0f, c.text, ctx.transform);
    double block_width = title_width;

    // The pill is left out rather than cut when it would pass the limit.
    const Pill pill = measure_pill(text, app.snapshot.head, 1, 14.0f, 20.0);
    const double pill_x = h.title_x + title_width + 8.0;
    // With a limit of 200 and a title of 120, a pill of 60 ends at 188 and is drawn; one of 76
    // would end at 204 and is left out.
    if (!app.snapshot.head.empty() && pill_x + pill.width <= h.title_x + limit) {
        const double pill_y = block_top + h.title_height / 2.0 - pill.height / 2.0;
        paint_pill(ctx, pill, app.snapshot.head, 1, 14.0f, pill_x, pill_y, c.accent, Color::white(), false);
        // Extends the block to the pill's right edge, so the cached title area covers the pill as
        // well.
        block_width = pill_x + pill.width - h.title_x;
    }

    const std::string status = status_line_text(app);
    const bool working = app.remote.in_flight() || app.local_work_busy();
    // While remote or local work is running, a status message is not treated as a failure: it is
    // drawn muted and has no dismiss control.
    const bool failure = !working && app.status_message.has_value();
    // A failure keeps room for its dismiss control after the text.
    const double dismiss_room = failure ? kDismissSize + 6.0 : 0.0;
    // With a limit of 200 a failure's text gets 180 and other text the full 200.
    const std::string shown = text.elide_to_width(status, 11.5f, float(std::max(limit - dismiss_room, 20.0)));
    const double status_y = block_top + h.title_height + 3.0;
    const double status_width = shown.empty() ? 0.0 : text.measure(shown, 11.5f).width;
    text.draw_text(ctx.scene, shown, h.title_x, status_y, 11.5f, failure ? c.danger : c.text_muted, ctx.transform);

    auto& caches = app.views;
    if (failure) {
        const double x = h.title_x + status_width + 6.0;
        const double y = status_y + h.status_height / 2.0 - kDismissSize / 2.0;
        // Written only for a failure, and nothing in this function resets it, so a rectangle from
        // an earlier frame has to be cleared before painting. The same goes for `abort_merge`
        // below.
        caches.status_dismiss = Rect{x, y, x + kDismissSize, y + kDismissSize};
        paint_dismiss_cross(ctx, caches.status_dismiss);
    }
    // A merge in progress can be left from here; the first press only arms it.
    if (app.snapshot.state.kind == InProgress::Merging && !working && app.repository_path) {
        const char* label = app.abort_merge_armed ? "Confirm abort merge" : "Abort merge";
        // Starts 12 after the text, or 32 after it when the dismiss control stands between.
        const double x = h.title_x + status_width + 12.0 + (failure ? kDismissSize + 6.0 : 0.0);
        const double width = text.measure_weighted(label, 1, 11.5f).width;
        // A label that does not fit is dropped whole, and then no press area is recorded for it.
        if (x + width <= h.title_x + limit) {
            text.draw_text_weighted(ctx.scene, label, x, status_y, 1, 11.5f, c.danger, ctx.transform);
            // The press area reaches 4 beyond the text at the sides and 2 above and below.
            caches.abort_merge = Rect{x - 4.0, status_y - 2.0, x + width + 4.0, status_y + h.status_height + 2.0};
        }
    }
    // The full text is kept here, while the rectangle that follows covers only the shortened text
    // on screen.
    caches.status_text = status;
    caches.status_line = Rect{h.title_x, status_y, h.title_x + status_width, status_y + h.status_height};
    // As wide as the wider of the two lines and as tall as the whole first row, not just the text.
    caches.title_block =
        Rect{h.title_x, ctx.window.y0, h.title_x + std::max(block_width, status_width), ctx.window.y0 + h.row_height};
}

void paint_tabs(ViewContext& ctx, const HeaderLayout& h) {
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const int current = screen_number(ctx.app);
    vesk_ui::surface::card(ctx.scene, ctx.transform, h.tabs_card, 9.0, c.background);
    for (int i = 0; i < 3; ++i) {
        const Rect r = h.tabs[i];
        const bool selected = i == current;
        if (selected) vesk_ui::paint::fill_round(ctx.scene, ctx.transform, r, 7.0, c.accent);
        const char* label = screen_tab_label(i);
        const auto ext = text.measure_weighted(label, 1, 13.0f);
        text.draw_text_weighted(ctx.scene, label, r.x0 + (r.width() - ext.width) / 2.0,
                                r.y0 + (r.height() - ext.height) / 2.0, 1, 13.0f,
                                selected ? Color::white() : c.text_muted, ctx.transform);
        // Appended with its screen number on each paint, so the list has to be emptied between
        // frames or old tabs pile up in it.
        ctx.app.views.tabs.push_back(TabTarget{i, r});
    }
}

void paint_layout_control(ViewContext& ctx, const HeaderLayout& h) {
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const Rect r = h.layout_control;
    vesk_ui::surface::card(ctx.scene, ctx.transform, r, 9.0, c.background);
    const double half = r.width() / 2.0;
    const bool split = ctx.app.settings.split;
    const char* labels[2] = {"Unified", "Split"};
    for (int i = 0; i < 2; ++i) {
        const Rect part{r.x0 + half * i, r.y0, r.x0 + half * (i + 1), r.y1};
        // True for the second half when split is on and for the first when it is off, so exactly
        // one half is selected.
        const bool selected = (i == 1) == split;
        // Only the fill is inset; the label is centred in the full half, so selecting it does not
        // move the text.
        if (selected) vesk_ui::paint::fill_round(ctx.scene, ctx.transform, part.inset(3.0), 7.0, c.accent);
        const auto ext = text.measure_weighted(labels[i], 1, 12.0f);
        text.draw_text_weighted(ctx.scene, labels[i], part.x0 + (half - ext.width) / 2.0,
                                part.y0 + (part.height() - ext.height) / 2.0, 1, 12.0f,
                                selected ? Color::white() : c.text_muted, ctx.transform);
    }
    // One rectangle is stored for both halves, so on its own it does not tell which half was hit.
    ctx.app.views.layout_control = r;
}

void paint_syntax_toggle(ViewContext& ctx, const HeaderLayout& h) {
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const Rect r = h.syntax_toggle;
    const bool on = ctx.app.settings.syntax_highlight;
    // When on, the accent fill replaces the card, and the label turns white to stand out against
    // it.
    if (on) {
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, r, 9.0, c.accent);
    } else {
        vesk_ui::surface::card(ctx.scene, ctx.transform, r, 9.0, c.background);
    }
    const auto ext = text.measure_weighted("Syntax", 1, 12.0f);
    text.draw_text_weighted(ctx.scene, "Syntax", r.x0 + (r.width() - ext.width) / 2.0,
                            r.y0 + (r.height() - ext.height) / 2.0, 1, 12.0f, on ? Color::white() : c.text_muted,
                            ctx.transform);
    ctx.app.views.syntax_toggle = r;
}

}  // namespace

void paint_navigation_toggle(ViewContext& ctx, Rect rect, bool open) {
    // The layout leaves this rectangle empty when the toggle is hidden, and then nothing is drawn.
    if (!rect.is_present()) return;
    const auto& c = ctx.colors;
    if (open) {
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, rect, 8.0, c.accent);
    } else {
        vesk_ui::surface::card(ctx.scene, ctx.transform, rect, 8.0, c.background);
    }
    const Color bar = open ? Color::white() : c.text_muted;
    // Three bars 2 high at a pitch of 6 span 6 + 6 + 2 = 14, which is the height centred here.
    const double top = rect.y0 + (rect.height() - 14.0) / 2.0;
    for (int i = 0; i < 3; ++i) {
        const double y = top + 6.0 * i;
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, Rect{rect.x0 + 8.0, y, rect.x1 - 8.0, y + 2.0}, 1.0,
                                   bar);
    }
}

void paint_header(ViewContext& ctx, const HeaderLayout& h) {
    const auto& c = ctx.colors;
    const Rect w = ctx.window;
    auto& caches = ctx.app.views;
    caches.header_height = h.height;
    // The background goes first because everything after it is drawn over it.
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{w.x0, w.y0, w.x1, w.y0 + h.height}, c.surface);
    // Placed 1 above the bottom edge, so the line falls inside the header's own height.
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, w.x0, w.x1, w.y0 + h.height - 1.0,
                               vesk_ui::surface::edge_on(c.surface));

    // Stored even when empty, so a toggle that is now hidden does not keep its earlier press area.
    caches.navigation_toggle = h.navigation_toggle;
    paint_navigation_toggle(ctx, h.navigation_toggle, navigation_open(ctx.app));
    paint_title_block(ctx, h);
    paint_tabs(ctx, h);
    paint_layout_control(ctx, h);
    paint_syntax_toggle(ctx, h);
}

}  // namespace git_client
