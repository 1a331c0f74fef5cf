/*
 * Paints a push button in two stages: the description's tone, emphasis and hover state are first
 * resolved into a fill, a label colour and an edge flag, then the shape and the label are drawn
 * from those. Fading for the disabled state is applied between the stages, so it works the same
 * way for each tone. Nothing is kept from one call to the next.
 */
#include "framework/widget/button.hpp"

#include "framework/paint.hpp"

namespace vesk_ui::widget::button {

namespace {

// The resolved colours of one button, before any fading for the disabled state.
struct Look {
    Color fill = Color::transparent();
    Color label;
    bool edged = false;  // drawn as a card with a hairline edge
};

Look look_for(const tokens::colors::Colors& c, const ButtonDescription& d) {
    Look look;
    const bool destructive = d.tone == tone::kDestructive || d.tone == tone::kDestructiveEmphasised;
    // The emphasised destructive tone is filled even at plain emphasis, while the ordinary
    // destructive tone is filled only at primary emphasis and otherwise falls to the switch below.
    if (d.emphasis >= emphasis::kPrimary || d.tone == tone::kDestructiveEmphasised) {
        // Filled: the accent, or the danger colour for destructive tones.
        if (destructive) {
            look.fill = c.danger;
            look.label = Color::white();
        } else if (d.tone == tone::kQuiet) {
            look.fill = c.accent_soft;
            look.label = c.accent;
        } else {
            look.fill = c.accent;
            look.label = Color::white();
        }
        // Hover is ignored while disabled, here and in each case below, so a disabled button does
        // not react to the pointer.
        if (d.hovered && !d.disabled) look.fill = look.fill.mix(Color::black(), 0.10f);
        return look;
    }
    switch (d.tone) {
        case tone::kQuiet:
            look.fill = d.hovered && !d.disabled ? c.lift(0.6f) : Color::transparent();
            look.label = d.hovered && !d.disabled ? c.text : c.text_muted;
            break;
        case tone::kDestructive:
            look.fill = d.hovered && !d.disabled ? c.danger.with_alpha(0.12f) : c.surface;
            look.label = c.danger;
            look.edged = true;
            break;
        default:  // neutral
            look.fill = d.hovered && !d.disabled ? c.surface.mix(c.accent, 0.08f) : c.surface;
            look.label = c.text;
            look.edged = true;
            break;
    }
    return look;
}

}  // namespace

void Button::paint(text_render::TextRenderer& renderer, Scene& scene, const tokens::colors::Colors& colors,
                   const ButtonDescription& d, const Affine& transform) {
    if (!d.rect.is_present()) return;
    Look look = look_for(colors, d);
    if (d.disabled) {
        // Disabled: the same look, faded, so the control keeps its place and meaning.
        look.fill = look.fill.with_alpha(look.fill.alpha * 0.45f);
        look.label = look.label.with_alpha(look.label.alpha * 0.5f);
    }
    if (look.edged) {
        surface::card(scene, transform, d.rect, d.radius, look.fill);
    } else {
        paint::fill_round(scene, transform, d.rect, d.radius, look.fill);
    }
    // Keeps 4 pixels free on each side: a button 60 wide leaves 52 for the label. Below a width of
    // 8 the limit stays at 0 instead of turning negative.
    const float max_width = static_cast<float>(std::max(d.rect.width() - 8.0, 0.0));
    const std::string label = renderer.elide_to_width_weighted(d.label, 1, d.label_size, max_width);
    // Measured after eliding, because centring needs the width of the text that is really drawn.
    const TextExtent extent = renderer.measure_weighted(label, 1, d.label_size);
    const double x = d.rect.x0 + (d.rect.width() - extent.width) / 2.0;
    const double y = d.rect.y0 + (d.rect.height() - extent.height) / 2.0;
    renderer.draw_text_weighted(scene, label, x, y, 1, d.label_size, look.label, transform);
}

}  // namespace vesk_ui::widget::button
