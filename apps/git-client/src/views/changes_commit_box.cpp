/*
 * Draws the commit box upwards from the pane's bottom edge and derives the button state and the
 * length hint from the message text on every paint. Each control that can be pressed appends a
 * rectangle to app.views.pane_targets, which the pane's press handling searches later, so the list
 * has to be cleared before this paint and not after it. The message text itself is not drawn here:
 * the caller gets the input rectangle back. Offsets must agree with the sum in changes_metrics,
 * which reserves the height.
 */
#include "views/changes_commit_box.hpp"

#include <algorithm>
#include <string>

#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "framework/widget/avatar.hpp"
#include "framework/widget/button.hpp"
#include "views/text_util.hpp"

namespace git_client {

namespace button = vesk_ui::widget::button;
namespace spacing = vesk_ui::tokens::spacing;

// A message without a line break is all subject, since substr accepts npos as a length. "Fix é"
// followed by a break and "body" gives length 5, though the subject has 6 bytes, and sets the
// second-line flag; a second line of mere whitespace does not.
MessageShape message_shape(std::string_view message) {
    MessageShape shape;
    const auto first_break = message.find('\n');
    const std::string_view subject = message.substr(0, first_break);
    // Characters, not bytes: count every UTF-8 lead byte.
    for (unsigned char ch : subject) {
        if ((ch & 0xC0) != 0x80) ++shape.subject_length;
    }
    if (first_break != std::string_view::npos) {
        const std::string_view rest = message.substr(first_break + 1);
        const std::string_view second = rest.substr(0, rest.find('\n'));
        shape.second_line_not_blank = !trimmed(second).empty();
    }
    return shape;
}

namespace {

// The box is centred in the row: with a row height of 22 and a box of 14 it starts 4 below the
// top. Off is a filled border square with a smaller background square over it, which leaves a 1
// wide outline; on leaves a 6 wide mark in the accent square.
void paint_amend_toggle(ViewContext& ctx, const Rect& rect, double box, const std::string& label) {
    const auto& c = ctx.colors;
    const bool on = ctx.app.amend;
    const Rect square{rect.x0, rect.y0 + (rect.height() - box) / 2.0, rect.x0 + box,
                      rect.y0 + (rect.height() + box) / 2.0};
    vesk_ui::paint::fill_round(ctx.scene, ctx.transform, square, 3.0, on ? c.accent : c.border);
    if (!on) {
        const Rect inner{square.x0 + 1.0, square.y0 + 1.0, square.x1 - 1.0, square.y1 - 1.0};
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, inner, 2.0, c.background);
    } else {
        const Rect mark{square.x0 + 4.0, square.y0 + 4.0, square.x1 - 4.0, square.y1 - 4.0};
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, mark, 1.5, c.background);
    }
    const auto ext = ctx.text.measure(label, 11.5f);
    ctx.text.draw_text(ctx.scene, label, square.x1 + 6.0, rect.y0 + (rect.height() - ext.height) / 2.0, 11.5f,
                       on ? c.text : c.text_muted, ctx.transform);
}

}  // namespace

Rect paint_commit_box(ViewContext& ctx, Rect pane, const ChangesMetrics& m) {
    auto& app = ctx.app;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const double s2 = spacing::S2, s3 = spacing::S3, s5 = spacing::S5;
    const double px0 = pane.x0, px1 = pane.x1, py1 = pane.y1;
    const double top = py1 - m.commit_box_height;

    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{px0, top, px1, py1}, c.background);
    const auto edge = vesk_ui::surface::edge_on(c.surface);
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, px0, px1, top, edge);
    // The pane's right edge line runs on through the box.
    vesk_ui::paint::hairline_v(ctx.scene, ctx.transform, px1 - 1.0, top, py1, edge);

    // Identity row.
    const auto& snapshot = app.snapshot;
    const double ih = m.identity_row_height;
    const Rect avatar{px0 + s3, top + s3, px0 + s3 + ih, top + s3 + ih};
    vesk_ui::widget::avatar::Avatar::draw_at(
        text, ctx.scene, avatar, vesk_ui::widget::avatar::Avatar::initials_for_name(snapshot.user_name),
        c.categorical(avatar_colour_index(snapshot.user_email)), ctx.transform);
    const std::string identity = snapshot.user_name.empty()
                                     ? std::string("Set git identity")
                                     : snapshot.user_name + " <" + snapshot.user_email + ">";
    // "Amend" toggle at the right end of the identity row.
    const std::string amend_label = "Amend";
    const double amend_box = 14.0;
    const double amend_width = amend_box + 6.0 + text.measure(amend_label, 11.5f).width;
    const Rect amend_rect{px1 - s3 - amend_width, top + s3, px1 - s3, top + s3 + ih};
    paint_amend_toggle(ctx, amend_rect, amend_box, amend_label);
    // The area and index are only fillers for this kind, as for the message input and the commit
    // button; the press handler does not read them.
    app.views.pane_targets.push_back(PaneTarget{PaneTarget::Kind::AmendToggle, ChangeArea::Staged, 0, amend_rect});

    // What remains after the avatar, the toggle, the margins and the gaps. The lower bound keeps a
    // narrow pane from passing a negative width to the eliding.
    const double identity_room = std::max(pane.width() - ih - 3.0 * s3 - s2 - amend_width - s2, s5);
    const std::string shown_identity = text.elide_to_width(identity, 11.5f, float(identity_room));
    const auto identity_ext = text.measure(shown_identity, 11.5f);
    text.draw_text(ctx.scene, shown_identity, avatar.x1 + s2, avatar.y0 + (ih - identity_ext.height) / 2.0, 11.5f,
                   c.text_muted, ctx.transform);

    // Message input.
    const Rect input{px0 + s3, top + s3 + ih + 10.0, px1 - s3, py1 - s3 - m.button_row_height - 10.0};
    if (input.is_present()) {
        app.views.pane_targets.push_back(PaneTarget{PaneTarget::Kind::MessageInput, ChangeArea::Staged, 0, input});
    }

    // Commit button and the branch it commits on.
    const std::size_t staged = snapshot.staged.size();
    const std::string label = app.amend ? std::string("Amend last commit") : commit_button_label(staged);
    const double width = std::max(2.0 * s3 + text.measure_weighted(label, 2, 12.0f).width, 138.0);
    const Rect commit{px1 - s3 - width, py1 - s3 - m.button_row_height, px1 - s3, py1 - s3};
    // Amending works with nothing staged but still needs a message that is more than whitespace.
    // The same flag governs look, hover and target, so a disabled button leaves no rectangle to
    // press.
    const bool enabled = (staged > 0 || app.amend) && !trimmed(app.commit_input.text()).empty();
    button::ButtonDescription d;
    d.radius = 6.0;
    d.label = label;
    d.rect = commit;
    d.disabled = !enabled;
    d.hovered = enabled && app.views.pointer && commit.contains(*app.views.pointer);
    d.label_size = 12.0f;
    d.emphasis = button::emphasis::kPrimary;
    d.tone = button::tone::kNeutral;
    button::Button::paint(text, ctx.scene, c, d, ctx.transform);
    if (enabled) app.views.pane_targets.push_back(PaneTarget{PaneTarget::Kind::Commit, ChangeArea::Staged, 0, commit});

    // The subject's length, and a warning when line 2 is not blank (git folds it into the subject).
    const MessageShape shape = message_shape(app.commit_input.text());
    std::string hint;
    if (shape.subject_length > 0) hint = std::to_string(shape.subject_length);
    if (shape.second_line_not_blank) hint += hint.empty() ? "line 2 not blank" : " \u00b7 line 2 not blank";
    // A subject of 72 characters is still neutral, 73 turns the hint to the warning colour.
    const bool warn = shape.second_line_not_blank || shape.subject_length > kSubjectSoftLimit;
    double hint_width = 0.0;
    if (!hint.empty()) hint_width = text.measure(hint, 11.5f).width + 10.0;

    const std::string on_branch = "on " + snapshot.head;
    // The hint's width is taken off first, so a long branch name is elided before the hint is
    // given up.
    const double on_room = std::max(commit.x0 - 10.0 - px0 - s3 - hint_width, s5);
    const std::string shown_on = text.elide_to_width(on_branch, 11.5f, float(on_room));
    const auto on_ext = text.measure(shown_on, 11.5f);
    const double text_y = commit.y0 + (commit.height() - on_ext.height) / 2.0;
    text.draw_text(ctx.scene, shown_on, px0 + s3, text_y, 11.5f, c.text_muted, ctx.transform);
    // This fails when the room for the branch fell back to its minimum; the hint is then left out
    // instead of running under the button.
    if (!hint.empty() && px0 + s3 + on_ext.width + 10.0 + hint_width <= commit.x0) {
        text.draw_text(ctx.scene, hint, px0 + s3 + on_ext.width + 10.0, text_y, 11.5f,
                       warn ? c.warning : c.text_muted, ctx.transform);
    }
    return input;
}

}  // namespace git_client
