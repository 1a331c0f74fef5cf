/*
 * Turns theme names into themes, supplies a palette for each and derives further colours from
 * them. A palette records its own theme, and the highlight fill depends on that to choose a light
 * or a dark tint. Contrast is worked out from relative luminance, after each channel has been
 * converted from sRGB to linear light.
 */
#include "framework/theme.hpp"

#include <cmath>

namespace vesk_ui {

// Matching is exact and case-sensitive, so "Dark" or an empty name gives nullopt and the caller
// picks the fallback.
std::optional<Theme> parse_theme(std::string_view name) {
    if (name == "light") return Theme::Light;
    if (name == "dark") return Theme::Dark;
    return std::nullopt;
}

std::string_view theme_name(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

namespace tokens::colors {

Colors Colors::light() {
    Colors c;
    c.theme = Theme::Light;
    c.background = Color::hex(0xF5F6F8);
    c.surface = Color::hex(0xFFFFFF);
    c.text = Color::hex(0x1A1E24);
    c.text_muted = Color::hex(0x596170);
    c.text_body = Color::hex(0x2D333C);
    c.text_alt = Color::hex(0x4B5361);
    c.accent = Color::hex(0x2456D3);
    c.accent_soft = Color::hex(0xDCE5FA);
    c.border = Color::hex(0xD4D9E0);
    c.emphasis = Color::hex(0x8531C7);
    c.success = Color::hex(0x19763A);
    c.warning = Color::hex(0x8F5F00);
    c.danger = Color::hex(0xC4202B);
    c.info = Color::hex(0x0B63C8);
    c.lane_a = Color::hex(0x2F7DEB);
    c.lane_b = Color::hex(0xB04FE0);
    return c;
}

Colors Colors::dark() {
    Colors c;
    c.theme = Theme::Dark;
    c.background = Color::hex(0x15171C);
    c.surface = Color::hex(0x1D2027);
    c.text = Color::hex(0xE7E9EC);
    c.text_muted = Color::hex(0x99A2AE);
    c.text_body = Color::hex(0xC8CDD5);
    c.text_alt = Color::hex(0xADB4BF);
    c.accent = Color::hex(0x3B6FE0);
    c.accent_soft = Color::hex(0x233252);
    c.border = Color::hex(0x343944);
    c.emphasis = Color::hex(0xC58AF5);
    c.success = Color::hex(0x48BB5C);
    c.warning = Color::hex(0xD6A03A);
    c.danger = Color::hex(0xF4645B);
    c.info = Color::hex(0x62A8FA);
    c.lane_a = Color::hex(0x5B9BFF);
    c.lane_b = Color::hex(0xC77DF5);
    return c;
}

Colors Colors::for_theme(Theme theme) { return theme == Theme::Dark ? dark() : light(); }

Color Colors::lift(float level) const {
    // A level outside 0..1 is clamped, so the fill never gets stronger than alpha 0.11 on dark or
    // 0.10 on light; level 0.6 on dark gives 0.066.
    const float l = std::clamp(level, 0.0f, 1.0f);
    if (theme == Theme::Dark) return Color::rgba(1.0f, 1.0f, 1.0f, 0.11f * l);
    return Color::rgba(0.10f, 0.16f, 0.30f, 0.10f * l);
}

Color Colors::categorical(int i) const {
    // Mid tones that carry white initials in both themes.
    static constexpr std::uint32_t kPalette[6] = {0xC2410C, 0x0F766E, 0x7C3AED, 0xBE185D, 0x1D4ED8, 0x15803D};
    // The remainder of a negative number is zero or negative in C++, so 6 is added and the
    // remainder taken again: -1 gives -1, then 5, then 5. The index is thus within 0..5 for
    // negative i too.
    const int n = ((i % 6) + 6) % 6;
    return Color::hex(kPalette[n]);
}

namespace {
double channel(float c) {
    const double v = std::clamp(static_cast<double>(c), 0.0, 1.0);
    // The sRGB decoding curve: a straight line near black, a power curve above it.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double luminance(const Color& c) {
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}
}  // namespace

double contrast_ratio(const Color& a, const Color& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of arguments does not matter. White on black
    // gives 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace tokens::colors
}  // namespace vesk_ui
