#pragma once
// A push button painted in immediate mode.
#include <string>

#include "framework/geometry.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"

namespace vesk_ui::widget::button {

namespace emphasis {
inline constexpr int kPlain = 1;
inline constexpr int kPrimary = 2;
}  // namespace emphasis

namespace tone {
inline constexpr int kQuiet = 0;
inline constexpr int kNeutral = 1;
inline constexpr int kDestructiveEmphasised = 2;
inline constexpr int kDestructive = 4;
}  // namespace tone

struct ButtonDescription {
    double radius = 6.0;
    std::string label;
    Rect rect;
    bool disabled = false;
    bool hovered = false;
    float label_size = 12.0f;
    int emphasis = emphasis::kPlain;  // 1 plain, 2 primary
    int tone = tone::kNeutral;        // 0 quiet, 1 neutral, 4 destructive, 2 destructive emphasised
};

struct Button {
    // Draws the button; the label is centred, weight 1, and elided to fit.
    static void paint(text_render::TextRenderer& renderer, Scene& scene, const tokens::colors::Colors& colors,
                      const ButtonDescription& description, const Affine& transform = Affine::identity());
};

}  // namespace vesk_ui::widget::button
