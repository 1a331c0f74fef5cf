/*
 * Paints the branches screen and handles the wheel, hover and presses on it. Painting fills the
 * view caches in the app with pressable rectangles, card areas and scroll limits; the input
 * functions at the end work from those stored values, so they act on the layout painted last. The
 * top bar comes first, then four cards: paint_card draws the chrome and returns the areas, and a
 * row painter draws the rows in view through for_visible_rows. Branch and stash controls are cut
 * to the visible area by clip_target before they are recorded. Both hover and press take the first
 * rectangle that contains the point.
 */
#include "views/branches_view.hpp"

#include <algorithm>
#include <string>

#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "framework/widget/button.hpp"
#include "repository/url_secrets.hpp"
#include "views/pill.hpp"
#include "views/scrollbar.hpp"
#include "views/text_util.hpp"

namespace git_client {
namespace {

namespace button = vesk_ui::widget::button;
using vesk_ui::Color;
using vesk_ui::TextStyle;

// Used for branch and stash rows. Their targets reach from 2 above the row top to at most 20 below
// it, 22 in all, so targets of neighbouring rows stay 4 apart; a smaller pitch could make them
// overlap.
constexpr double kRowPitch = 26.0;
// Room for two lines: the remote's name at the row top and its URL 16 below.
constexpr double kRemoteRowPitch = 40.0;

// Rows sit at a fixed pitch, so a long text is cut with an ellipsis to its
// width rather than wrapped into the next row.
void draw_one_line(vesk_ui::text_render::TextRenderer& text, ViewContext& ctx, const std::string& value, double x,
                   double y, const TextStyle& style, float size, double max_width, const Color& colour) {
    // Callers get the width by subtraction, which can go below zero on a narrow card, so it is
    // raised to 0 here.
    const std::string shown = text.elide_to_width_style(value, style, size, float(std::max(max_width, 0.0)));
    text.draw_text_styled(ctx.scene, shown, x, y, style, size, colour, ctx.transform);
}

// The values index card_scroll, card_areas and card_scroll_limits, and are added to
// ScrollArea::BranchCard to pick a card's scrollbar, so both enums must list the cards in the same
// order.
enum CardIndex : std::size_t { kBranchCard, kTagCard, kStashCard, kRemoteCard };

// Row painters take their horizontal edges from the frame and their vertical ones from the content
// area, which is as wide as the frame.
struct Card {
    Rect frame;
    Rect content;  // clipped area the rows are drawn into
    CardIndex index = kBranchCard;
};

// Rows sit at a fixed pitch below the card's content top, moved up by the
// card's scroll offset. Sets the card's scroll limit, clamps its offset, draws
// its scrollbar and calls `draw(i, top)` for each row at least partly in view.
template <typename Draw>
void for_visible_rows(ViewContext& ctx, const Card& card, std::size_t count, double pitch, Draw&& draw) {
    auto& caches = ctx.app.views;
    // The 8 is a margin of 4 above the first row and 4 below the last. Ten rows of 26 need 268; in
    // an area 200 high that leaves a scroll limit of 68.
    const double content_height = double(count) * pitch + 8.0;
    const double limit = std::max(content_height - card.content.height(), 0.0);
    // A reference, so the clamp below corrects the stored offset itself: when the list shrinks or
    // the card grows, the next paint pulls the rows back into range.
    double& offset = ctx.app.card_scroll[card.index];
    offset = std::clamp(offset, 0.0, limit);
    // Kept for scroll_branch_card, which finds the card under the pointer and its range from these
    // two values.
    caches.card_areas[card.index] = card.content;
    caches.card_scroll_limits[card.index] = limit;
    const double first_top = card.content.y0 + 4.0 - offset;
    // Starts at the first row whose bottom edge can show. With offset 60 and pitch 26, 56 / 26
    // gives row 2: it spans -4 to 22 from the area's top, while row 1 ends at -4. The lower bound
    // of 0 matters because converting a negative double to an unsigned type is undefined.
    for (auto i = std::size_t(std::max(offset - 4.0, 0.0) / pitch); i < count; ++i) {
        const double top = first_top + double(i) * pitch;
        // Tops only grow with the index, so the first row below the area ends the loop.
        if (top >= card.content.y1) break;
        if (top + pitch <= card.content.y0) continue;
        draw(i, top);
    }
    // Drawn after the rows so that it lies over them.
    paint_scrollbar(ctx, static_cast<ScrollArea>(int(ScrollArea::BranchCard) + int(card.index)), card.content,
                    content_height, offset);
}

// A row's control, limited to the card's visible rows so a press above or
// below them never reaches a row scrolled out of view; false when none of it shows.
bool clip_target(BranchTarget& target, const Card& card) {
    // A row can be partly in view while its control is not: with the row top 22 above the area, a
    // 26-high row still shows 4, but a checkout target that ends 20 below the row top is hidden
    // and must not be recorded.
    target.rect = target.rect.intersect(card.content);
    return target.rect.width() > 0.0 && target.rect.height() > 0.0;
}

// Draws the card chrome (fill, title, count pill, divider) and answers its content area.
Card paint_card(ViewContext& ctx, Rect frame, CardIndex index, const char* title, std::size_t count) {
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    vesk_ui::surface::card(ctx.scene, ctx.transform, frame, 10.0, c.surface);
    const auto title_ext = text.measure_weighted(title, 2, 13.0f);
    const double title_x = frame.x0 + 16.0;
    text.draw_text_weighted(ctx.scene, title, title_x, frame.y0 + (40.0 - title_ext.height) / 2.0, 2, 13.0f, c.text,
                            ctx.transform);
    // The pill shows the length of the whole list, not the number of rows in view.
    const std::string count_text = std::to_string(count);
    const Pill pill = measure_pill(text, count_text, 1, 12.0f, 20.0);
    const double pill_x = title_x + title_ext.width + 8.0;
    const double pill_y = frame.y0 + (40.0 - pill.height) / 2.0;
    paint_pill(ctx, pill, count_text, 1, 12.0f, pill_x, pill_y, c.lift(0.72f), c.text_muted, true);
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, frame.x0 + 12.0, frame.x1 - 12.0, frame.y0 + 40.0,
                               c.lift(0.35f));
    // Rows start 8 below the divider and end 12 above the card's lower edge. The sides are not
    // inset, so row painters add their own 16.
    return {frame, Rect{frame.x0, frame.y0 + 48.0, frame.x1, frame.y1 - 12.0}, index};
}

const char* remote_label(RemoteKind kind) {
    switch (kind) {
        case RemoteKind::Fetch: return "Fetch";
        case RemoteKind::Pull: return "Pull";
        case RemoteKind::Push: return "Push";
    }
    // Without this return, a value outside the three cases would run off the end of the function,
    // which is undefined behaviour.
    return "";
}

// Works from the right edge inwards: the remote buttons are measured first, then the creation
// controls are placed, and the HEAD texts get what is left. It must run before the cards so that
// its three targets come first in the list.
void paint_top_bar(ViewContext& ctx, Rect content) {
    auto& app = ctx.app;
    auto& caches = app.views;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const double cx0 = content.x0, cy0 = content.y0, cx1 = content.x1;

    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{cx0, cy0, cx1, cy0 + kBranchesTopBarHeight}, c.surface);
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, cx0, cx1, cy0 + kBranchesTopBarHeight,
                               vesk_ui::surface::edge_on(c.surface));
    // Laid out from the right (Push, Pull, Fetch); recorded left to right.
    const RemoteKind order[3] = {RemoteKind::Push, RemoteKind::Pull, RemoteKind::Fetch};
    // Runs parallel to `order`, so rects[2] is Fetch, the leftmost button.
    Rect rects[3];
    double right = cx1 - 16.0;
    for (int i = 0; i < 3; ++i) {
        // At the minimum width of 72 the three buttons reach 248 in from the right edge. The
        // Branch button ends at a fixed 300 in, so longer labels may add 52 in total before the
        // two meet.
        const double w = std::max(double(text.measure_weighted(remote_label(order[i]), 1, 12.0f).width) + 32.0, 72.0);
        rects[i] = Rect{right - w, cy0 + 13.0, right, cy0 + 43.0};
        right -= w + 8.0;
    }

    const bool live = app.repository_path.has_value();
    const BranchCreationRects creation = branch_creation_rects(content, live);
    // The HEAD label and the tracking line end before the first control on their right.
    const double controls_x0 = creation.input.is_present() ? creation.input.x0 : rects[2].x0;
    // For a content area from 0 to 1000 the input starts at 442, which leaves 442 - 12 - 16 = 414
    // for the texts.
    const double label_width = std::max(controls_x0 - 12.0 - (cx0 + 16.0), 0.0);
    draw_one_line(text, ctx, app.snapshot.head, cx0 + 16.0, cy0 + 12.0, TextStyle{}, 14.0f, label_width, c.text);
    // Until the branches are read, what the branch tracks is not known yet.
    const std::string tracking = app.history_pending() ? "reading branches…" : branch_tracking_text(app.snapshot);
    draw_one_line(text, ctx, hide_url_secrets(tracking), cx0 + 16.0, cy0 + 32.0,
                  TextStyle{}, 11.5f, label_width, c.text_muted);
    for (int i = 2; i >= 0; --i) {
        // The index this button gets when it is pushed below, so it has to be read before the
        // push. It can be compared with an index stored by an earlier hover because these buttons
        // take places 0 to 2 in each paint.
        const std::size_t target_index = caches.branch_targets.size();
        const bool hovered = caches.hovered_branch_target == target_index ||
                             (caches.pointer && rects[i].contains(*caches.pointer));
        button::ButtonDescription d;
        d.radius = 6.0;
        d.label = remote_label(order[i]);
        d.rect = rects[i];
        d.hovered = hovered;
        d.label_size = 12.0f;
        d.emphasis = button::emphasis::kPlain;
        d.tone = order[i] == RemoteKind::Push ? button::tone::kNeutral : button::tone::kQuiet;
        button::Button::paint(text, ctx.scene, c, d, ctx.transform);
        BranchTarget target;
        target.kind = BranchTarget::Kind::Remote;
        target.remote = order[i];
        target.rect = rects[i];
        caches.branch_targets.push_back(std::move(target));
    }

    // Stored even when empty, so that rectangles from an earlier frame do not stay pressable once
    // the controls are gone. The Branch button is not in branch_targets; press_branches tests it
    // separately.
    caches.branch_input = creation.input;
    caches.branch_button = creation.button;
    app.branch_input.apply_layout_external(creation.input);
    if (creation.button.is_present()) {
        button::ButtonDescription d;
        d.radius = 6.0;
        d.label = "Branch";
        d.rect = creation.button;
        // Trimmed first, so a name made up of blanks also shows the button as disabled.
        d.disabled = trimmed(app.branch_input.text()).empty();
        d.hovered = caches.pointer && creation.button.contains(*caches.pointer);
        d.label_size = 12.0f;
        d.emphasis = button::emphasis::kPlain;
        d.tone = button::tone::kNeutral;
        button::Button::paint(text, ctx.scene, c, d, ctx.transform);
        app.branch_input.draw(ctx.scene, text, c, ctx.transform);
    }
}

// Each row first settles its right-hand side, as the delete control decides how far the texts and
// the checkout target may reach, and then fits the name, counts and id into the rest.
void paint_branch_rows(ViewContext& ctx, const Card& card) {
    auto& app = ctx.app;
    auto& caches = app.views;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const double x0 = card.frame.x0, x1 = card.frame.x1;
    const double s2 = vesk_ui::tokens::spacing::S2;
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, card.content);
    // Shown only while the read is pending; a finished read without branches leaves the card
    // empty. The call below still runs then, to record the card's area and scroll limit.
    if (app.snapshot.branches.empty() && app.history_pending()) {
        text.draw_text(ctx.scene, "Reading branches…", x0 + 16.0, card.content.y0 + 6.0, 12.0f, c.text_alt, ctx.transform);
    }
    for_visible_rows(ctx, card, app.snapshot.branches.size(), kRowPitch, [&](std::size_t i, double top) {
        const auto& branch = app.snapshot.branches[i];
        // HEAD is tested first, so its accent colour wins over the other two.
        const Color dot = branch.is_head ? c.accent : branch.is_remote ? c.success : c.text_muted;
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, Rect{x0 + 16.0, top + 6.0, x0 + 22.0, top + 12.0}, 3.0,
                                   dot);
        const bool deletable = !branch.is_head && !branch.is_remote;
        // Two separate limits: right_limit is where the texts end, checkout_right where the
        // checkout target ends. With x1 at 500 the cross is pressable from 468 to 484, the id ends
        // at 460 and checkout stops S2 before 468.
        double right_limit = deletable ? x1 - 40.0 : x1 - 16.0;
        double checkout_right = deletable ? x1 - 32.0 - s2 : x1 - 16.0;
        if (deletable) {
            // The armed state is the app's pending action, not part of the row, so it outlasts the
            // rebuilding of the targets on each paint.
            const bool armed = app.armed_branch_action == BranchAction::remove(branch.name);
            BranchTarget target;
            target.kind = BranchTarget::Kind::Delete;
            target.name = branch.name;
            target.armed = armed;
            if (armed) {
                // The second press deletes; the question sits where the cross was.
                // On a narrow card the short question leaves the name its room.
                const char* ask = "Delete unmerged?";
                // The name starts at x0 + 30 and should keep 100. If the long question is 110
                // wide, a card of 260 leaves 104 and keeps it, while a card of 250 leaves 94 and
                // gets the short one.
                if (x1 - 16.0 - text.measure_weighted(ask, 1, 12.0f).width - (x0 + 30.0) < 100.0) ask = "Delete?";
                // Measured again because the line above may have changed the text.
                const double ask_x = x1 - 16.0 - text.measure_weighted(ask, 1, 12.0f).width;
                text.draw_text_weighted(ctx.scene, ask, ask_x, top, 1, 12.0f, c.danger, ctx.transform);
                target.rect = Rect{ask_x - 4.0, top - 2.0, x1 - 16.0, top + 18.0};
                // The question is wider than the cross, so the texts and the checkout target both
                // move left to stay clear of it.
                right_limit = ask_x - 10.0;
                checkout_right = ask_x - 4.0 - s2;
            } else {
                text.draw_text_weighted(ctx.scene, "\u2715", x1 - 30.0, top, 1, 12.0f, c.danger, ctx.transform);
                target.rect = Rect{x1 - 32.0, top, x1 - 16.0, top + 16.0};
            }
            if (clip_target(target, card)) caches.branch_targets.push_back(std::move(target));
        }
        const TextStyle name_style = branch.is_head ? TextStyle::weighted(2) : TextStyle::weighted(0);
        const double name_x = x0 + 30.0;
        const double name_full = text.measure_styled(branch.name, name_style, 12.5f).width;
        const double id_width = text.measure_styled(branch.target, TextStyle::code(), 11.0f).width;
        // A missing upstream takes precedence over the numbers. With both counts at zero the text
        // stays empty, and then fit_branch_row reserves no room for it.
        const std::string counts = branch.upstream_gone ? std::string("gone")
                                   : branch.ahead != 0 || branch.behind != 0
                                       ? "\u2191" + std::to_string(branch.ahead) + " \u2193" +
                                             std::to_string(branch.behind)
                                       : std::string();
        const double counts_width = counts.empty() ? 0.0 : text.measure(counts, 10.5f).width;
        const BranchRowFit fit = fit_branch_row(name_full, right_limit - name_x, id_width, counts_width);
        draw_one_line(text, ctx, branch.name, name_x, top, name_style, 12.5f, fit.name_width,
                      branch.is_head ? c.accent : c.text);
        if (fit.id) {
            const double id_x = right_limit - id_width;
            text.draw_text_styled(ctx.scene, branch.target, id_x, top + 1.0, TextStyle::code(), 11.0f, c.text_alt,
                                  ctx.transform);
            // Nested because the counts are placed to the left of the id; fit_branch_row never
            // grants counts without the id.
            if (fit.counts) {
                text.draw_text(ctx.scene, counts, id_x - 10.0 - counts_width, top + 1.0, 10.5f, c.text_muted,
                               ctx.transform);
            }
        }
        // HEAD is already checked out and gets no target. Elsewhere the row is pressable from the
        // card's left edge up to the delete control, if it has one.
        if (!branch.is_head) {
            BranchTarget target;
            target.kind = BranchTarget::Kind::Checkout;
            target.name = branch.name;
            target.rect = Rect{x0, top - 2.0, checkout_right, top + 20.0};
            if (clip_target(target, card)) caches.branch_targets.push_back(std::move(target));
        }
    });
    vesk_ui::paint::pop_clip(ctx.scene);
}

// Tag rows are display only: no targets are recorded for them.
void paint_tag_rows(ViewContext& ctx, const Card& card) {
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const double x0 = card.frame.x0, x1 = card.frame.x1;
    const double content_width = x1 - x0;
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, card.content);
    // for_visible_rows needs one pitch for all rows, so a sample with a tall and a descending
    // letter stands in for the names. A pill 20 high gives a pitch of 30; the minimum is 28.
    const double pill_height = measure_pill(text, "Ag", 1, 12.0f, 20.0).height;
    const double pitch = std::max(pill_height + 10.0, 28.0);
    const auto& tags = ctx.app.snapshot.tags;
    if (tags.empty() && ctx.app.history_pending()) {
        text.draw_text(ctx.scene, "Reading tags…", x0 + 16.0, card.content.y0 + 6.0, 12.0f, c.text_alt, ctx.transform);
    }
    for_visible_rows(ctx, card, tags.size(), pitch, [&](std::size_t i, double top) {
        const auto& tag = tags[i];
        const Pill pill = measure_pill(text, tag.name, 1, 12.0f, 20.0);
        paint_pill(ctx, pill, tag.name, 1, 12.0f, x0 + 16.0, top, c.warning.with_alpha(220.0f / 255.0f),
                   c.background, false);
        const double centre = top + pill.height / 2.0;
        const auto id_ext = text.measure_styled(tag.target, TextStyle::code(), 11.0f);
        text.draw_text_styled(ctx.scene, tag.target, x1 - 16.0 - id_ext.width, centre - id_ext.height / 2.0,
                              TextStyle::code(), 11.0f, c.text_alt, ctx.transform);
        if (tag.message && !tag.message->empty()) {
            const double line = text.line_height(TextStyle{}, 11.0f);
            // The message starts 32 plus the pill's width from the left and ends 66 before the
            // right edge, which keeps room for the id. On a card 400 wide with a pill of 60 it
            // runs from 92 to 334.
            draw_one_line(text, ctx, *tag.message, x0 + 16.0 + pill.width + 16.0, centre - line / 2.0, TextStyle{},
                          11.0f, content_width - pill.width - 98.0, c.text_muted);
        }
    });
    vesk_ui::paint::pop_clip(ctx.scene);
}

// The controls are laid out before the message, since their widths decide how much room it has.
// Arming Drop lengthens its label and moves Pop and Apply to the left.
void paint_stash_rows(ViewContext& ctx, const Card& card) {
    auto& app = ctx.app;
    auto& caches = app.views;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const double x0 = card.frame.x0, x1 = card.frame.x1;
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, card.content);
    if (app.snapshot.stashes.empty()) {
        text.draw_text(ctx.scene, "No stashed changes", x0 + 16.0, card.content.y0 + 6.0, 12.0f, c.text_alt,
                       ctx.transform);
    }
    for_visible_rows(ctx, card, app.snapshot.stashes.size(), kRowPitch, [&](std::size_t row, double top) {
        const auto& stash = app.snapshot.stashes[row];
        const std::string label = "stash@{" + std::to_string(stash.index) + "}";
        const auto label_ext = text.measure_styled(label, TextStyle::code(), 11.0f);
        text.draw_text_styled(ctx.scene, label, x0 + 16.0, top + 1.0, TextStyle::code(), 11.0f, c.accent,
                              ctx.transform);

        // Controls from the right: Drop (which asks first), Pop, Apply.
        const bool drop_armed = app.armed_branch_action == BranchAction::drop_stash(stash.index);
        struct Control {
            const char* label;
            BranchTarget::Kind kind;
            Color colour;
        };
        const Control controls[3] = {
            {drop_armed ? "Drop stash?" : "Drop", BranchTarget::Kind::DropStash, c.danger},
            {"Pop", BranchTarget::Kind::PopStash, c.accent},
            {"Apply", BranchTarget::Kind::ApplyStash, c.accent},
        };
        double right = x1 - 14.0;
        BranchTarget placed[3];
        for (int i = 0; i < 3; ++i) {
            const double w = text.measure_weighted(controls[i].label, 1, 11.0f).width;
            const double x = right - w;
            text.draw_text_weighted(ctx.scene, controls[i].label, x, top, 1, 11.0f, controls[i].colour,
                                    ctx.transform);
            placed[i].kind = controls[i].kind;
            placed[i].stash_index = stash.index;
            placed[i].armed = controls[i].kind == BranchTarget::Kind::DropStash && drop_armed;
            // Targets reach 6 past their label on each side and labels are 12 apart, so neighbours
            // meet without a gap. With x1 at 500 and a Drop label 30 wide, Drop's target starts at
            // 450 and Pop's ends there. Drop's own reaches the card's edge.
            placed[i].rect = Rect{x - 6.0, top - 2.0, i == 0 ? x1 : right + 6.0, top + 18.0};
            right = x - 12.0;
        }
        // Recorded left to right: Apply, Pop, Drop.
        for (int i = 2; i >= 0; --i) {
            if (clip_target(placed[i], card)) caches.branch_targets.push_back(placed[i]);
        }
        const double message_x = x0 + 24.0 + label_ext.width;
        // After the loop `right` lies 12 left of the Apply label, so the message ends 18 before
        // that label and 12 before its target.
        draw_one_line(text, ctx, stash.message, message_x, top, TextStyle{}, 12.0f, right - 6.0 - message_x, c.text);
    });
    vesk_ui::paint::pop_clip(ctx.scene);
}

void paint_remote_rows(ViewContext& ctx, const Card& card) {
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const double x0 = card.frame.x0, x1 = card.frame.x1;
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, card.content);
    const auto& remotes = ctx.app.snapshot.remotes;
    for_visible_rows(ctx, card, remotes.size(), kRemoteRowPitch, [&](std::size_t i, double top) {
        const auto& remote = remotes[i];
        text.draw_text_weighted(ctx.scene, remote.name, x0 + 16.0, top, 1, 12.5f, c.text, ctx.transform);
        // A remote URL can carry a user name and password, so it is passed through
        // hide_url_secrets before it is shortened and drawn.
        draw_one_line(text, ctx, hide_url_secrets(remote.url), x0 + 16.0, top + 16.0, TextStyle{}, 11.0f, x1 - x0 - 32.0,
                      c.text_muted);
    });
    vesk_ui::paint::pop_clip(ctx.scene);
}

}  // namespace

// The first branch marked as HEAD decides. An empty list also gives "detached", which is why
// paint_top_bar asks history_pending first.
std::string branch_tracking_text(const RepoSnapshot& snapshot) {
    for (const auto& branch : snapshot.branches) {
        if (!branch.is_head) continue;
        // Reads the upstream without a test: a snapshot that sets upstream_gone must also hold the
        // upstream's name.
        if (branch.upstream_gone) return *branch.upstream + "  gone";
        return branch.upstream.value_or("no upstream") + "  \u2191" + std::to_string(branch.ahead) + " \u2193" +
               std::to_string(branch.behind);
    }
    return "detached";
}

// Tries id and counts, then the id alone, then the name alone. For a name of 200, an id of 50 and
// counts of 40: 300 available leaves 190 and shows both; 220 leaves 110, below the floor of 120,
// so only the id stays and the name gets 160; 170 leaves 110 even then, so the name takes all 170.
BranchRowFit fit_branch_row(double name_full, double available, double id_width, double counts_width) {
    // A name keeps at least this much (or all of itself) before anything else is shown.
    const double name_floor = std::min(name_full, 120.0);
    BranchRowFit fit;
    // Each shown item costs its width plus a gap of 10. Without counts this equals with_id, so the
    // second case is not reached for such rows.
    const double with_both = available - id_width - 10.0 - (counts_width > 0.0 ? counts_width + 10.0 : 0.0);
    const double with_id = available - id_width - 10.0;
    if (with_both >= name_floor) {
        fit = {true, counts_width > 0.0, with_both};
    } else if (with_id >= name_floor) {
        fit = {true, false, with_id};
    } else {
        fit.name_width = available;
    }
    return fit;
}

// Offsets are fixed from the right edge. An area 1000 wide puts the input at 442 to 622 and the
// button at 630 to 700. Below 738 the input's left edge stops at 180 to keep room for the HEAD
// label, so it shrinks: 92 wide at 650, and at less than 618 both are dropped.
BranchCreationRects branch_creation_rects(Rect content, bool live_repository) {
    if (!live_repository) return {};
    const Rect input{std::max(content.x1 - 558.0, content.x0 + 180.0), content.y0 + 14.0, content.x1 - 378.0,
                     content.y0 + 42.0};
    if (input.width() < 60.0) return {};
    return {input, Rect{content.x1 - 370.0, content.y0 + 14.0, content.x1 - 300.0, content.y0 + 42.0}};
}

void paint_branches(ViewContext& ctx, Rect content) {
    auto& caches = ctx.app.views;
    // The painters below only append, so without this the targets of earlier frames would pile up
    // and still take presses.
    caches.branch_targets.clear();
    paint_top_bar(ctx, content);

    const double cx0 = content.x0, cy0 = content.y0, cx1 = content.x1, cy1 = content.y1;
    // Two equal columns and rows with margins and a gutter of 16; the 72 is the top bar's 56 plus
    // a margin. An area of 1000 by 800 gives cards of 476 by 348.
    const double column = ((cx1 - 16.0) - (cx0 + 16.0) - 16.0) / 2.0;
    const double row = ((cy1 - 16.0) - (cy0 + 72.0) - 16.0) / 2.0;
    const double left = cx0 + 16.0, right = left + column + 16.0;
    const double top = cy0 + 72.0, bottom = top + row + 16.0;
    const auto& s = ctx.app.snapshot;
    paint_branch_rows(
        ctx, paint_card(ctx, Rect{left, top, left + column, top + row}, kBranchCard, "Branches", s.branches.size()));
    paint_tag_rows(ctx, paint_card(ctx, Rect{right, top, right + column, top + row}, kTagCard, "Tags", s.tags.size()));
    paint_stash_rows(ctx, paint_card(ctx, Rect{left, bottom, left + column, cy1 - 16.0}, kStashCard, "Stashes",
                                     s.stashes.size()));
    paint_remote_rows(ctx, paint_card(ctx, Rect{right, bottom, right + column, cy1 - 16.0}, kRemoteCard, "Remotes",
                                      s.remotes.size()));
}

// Answers true for a point over a card even if the offset is already at its end, and false
// elsewhere.
bool scroll_branch_card(GitClientApp& app, double x, double y, double delta) {
    const auto& caches = app.views;
    for (std::size_t i = 0; i < caches.card_areas.size(); ++i) {
        if (!caches.card_areas[i].contains(x, y)) continue;
        // A positive delta moves towards the top. With a limit of 68, offset 60 and delta -20 stop
        // at 68; offset 10 and delta 30 stop at 0.
        app.card_scroll[i] = std::clamp(app.card_scroll[i] - delta, 0.0, caches.card_scroll_limits[i]);
        return true;
    }
    return false;
}

// Stores an index rather than a pointer because the target list is rebuilt on each paint. The
// Branch button is not covered here; its hover is worked out from the pointer while painting.
void hover_branches(GitClientApp& app, double x, double y) {
    auto& caches = app.views;
    caches.hovered_branch_target.reset();
    for (std::size_t i = 0; i < caches.branch_targets.size(); ++i) {
        if (caches.branch_targets[i].rect.contains(x, y)) {
            caches.hovered_branch_target = i;
            return;
        }
    }
}

void press_branches(GitClientApp& app, double x, double y) {
    auto& caches = app.views;
    if (caches.branch_button.contains(x, y)) {
        app.create_branch_from_input();
        return;
    }
    for (const auto& target : caches.branch_targets) {
        if (!target.rect.contains(x, y)) continue;
        switch (target.kind) {
            case BranchTarget::Kind::Remote: app.press_remote(target.remote); break;
            case BranchTarget::Kind::Checkout: app.press_branch_control(BranchAction::checkout(target.name)); break;
            // The first and the second press send the same action; target.armed is not read here,
            // as the app holds the armed action.
            case BranchTarget::Kind::Delete: app.press_branch_control(BranchAction::remove(target.name)); break;
            case BranchTarget::Kind::ApplyStash:
                app.press_branch_control(BranchAction::apply_stash(target.stash_index));
                break;
            case BranchTarget::Kind::PopStash:
                app.press_branch_control(BranchAction::pop_stash(target.stash_index));
                break;
            case BranchTarget::Kind::DropStash:
                app.press_branch_control(BranchAction::drop_stash(target.stash_index));
                break;
        }
        // One press acts on one target at most, and the loop does not go on over a list that the
        // handler may have changed.
        return;
    }
}

}  // namespace git_client
