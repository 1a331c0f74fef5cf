#pragma once
// Round avatar with initials.
#include <string>
#include <string_view>

#include "framework/color.hpp"
#include "framework/geometry.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"

namespace vesk_ui::widget::avatar {

struct Avatar {
    // Up to two initials: first letters of the first and last words,
    // upper-cased; "?" for a name without letters.
    static std::string initials_for_name(std::string_view name);
    // A filled circle inscribed in `square` with the initials centred in white.
    static void draw_at(text_render::TextRenderer& renderer, Scene& scene, const Rect& square,
                        std::string_view initials, const Color& color, const Affine& transform = Affine::identity());
};

}  // namespace vesk_ui::widget::avatar
