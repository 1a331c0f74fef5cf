#pragma once
// Colours worked out ahead of painting.
#include "framework/color.hpp"

namespace vesk_ui::surface {

// The opaque colour that `top` painted over the opaque `bottom` leaves, to the
// bit as the rasteriser blends it: filling with it instead of blending is
// several times cheaper per pixel and looks the same.
Color composite_over(const Color& top, const Color& bottom);

}  // namespace vesk_ui::surface
