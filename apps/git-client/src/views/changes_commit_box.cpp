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
    const double identity_room = std::max(pane.width() - ih - 3.0 * s3 - s2, s5);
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
    const std::string label = commit_button_label(staged);
    const double width = std::max(2.0 * s3 + text.measure_weighted(label, 2, 12.0f).width, 138.0);
    const Rect commit{px1 - s3 - width, py1 - s3 - m.button_row_height, px1 - s3, py1 - s3};
    const bool enabled = staged > 0 && !trimmed(app.commit_input.text()).empty();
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

    const std::string on_branch = "on " + snapshot.head;
    const double on_room = std::max(commit.x0 - 10.0 - px0 - s3, s5);
    const std::string shown_on = text.elide_to_width(on_branch, 11.5f, float(on_room));
    const auto on_ext = text.measure(shown_on, 11.5f);
    text.draw_text(ctx.scene, shown_on, px0 + s3, commit.y0 + (commit.height() - on_ext.height) / 2.0, 11.5f,
                   c.text_muted, ctx.transform);
    return input;
}

}  // namespace git_client
