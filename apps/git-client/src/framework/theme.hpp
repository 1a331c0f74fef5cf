#pragma once
// Light and dark palettes by role and the spacing scale.
#include <string>
#include <optional>
#include <string_view>

#include "framework/color.hpp"

namespace vesk_ui {

enum class Theme { Light, Dark };

std::optional<Theme> parse_theme(std::string_view name);  // "light" or "dark"
std::string_view theme_name(Theme theme);

namespace tokens::colors {

// Every text role meets WCAG AA (4.5:1) on `background` and `surface`.
struct Colors {
    Theme theme = Theme::Light;
    Color background;
    Color surface;
    Color text;
    Color text_muted;
    Color text_body;
    Color text_alt;
    Color accent;
    Color accent_soft;
    Color border;
    Color emphasis;
    Color success;
    Color warning;
    Color danger;
    Color info;
    Color lane_a;
    Color lane_b;

    static Colors light();
    static Colors dark();
    static Colors for_theme(Theme theme);

    // A translucent highlight fill over the surfaces; level 0..1, higher is stronger.
    Color lift(float level) const;
    // Six distinct colours for avatars and similar tags; i is taken modulo 6.
    Color categorical(int i) const;
};

// WCAG relative-luminance contrast ratio of two opaque colours (1..21).
double contrast_ratio(const Color& a, const Color& b);

}  // namespace tokens::colors

namespace tokens::spacing {

inline constexpr float S1 = 4.0f;
inline constexpr float S2 = 8.0f;
inline constexpr float S3 = 12.0f;
inline constexpr float S4 = 16.0f;
inline constexpr float S5 = 24.0f;

// Step n of the scale, 1..5 (clamped).
constexpr float step(int n) {
    return n <= 1 ? S1 : n == 2 ? S2 : n == 3 ? S3 : n == 4 ? S4 : S5;
}

}  // namespace tokens::spacing

}  // namespace vesk_ui
