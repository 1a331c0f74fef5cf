#pragma once
// The faces the screens draw their text in, the most used first. Drawing
// them once ahead of the first frame (launch::warm_text_faces) spares that
// frame rasterising every glyph it shows; a face missing here is only slower
// to show the first time.
#include "framework/text_render.hpp"
#include "views/diff_paint.hpp"

namespace git_client {

inline constexpr vesk_ui::TextFace kScreenFaces[] = {
    {vesk_ui::TextStyle::code(), kDiffCodeSize},
    {vesk_ui::TextStyle::weighted(0), 12.5f},
    {vesk_ui::TextStyle::weighted(1), 12.5f},
    {vesk_ui::TextStyle::weighted(0), 12.0f},
    {vesk_ui::TextStyle::weighted(1), 12.0f},
    {vesk_ui::TextStyle::weighted(1), 13.0f},
    {vesk_ui::TextStyle::weighted(2), 13.0f},
    {vesk_ui::TextStyle::weighted(0), 11.5f},
    {vesk_ui::TextStyle::weighted(1), 11.5f},
    {vesk_ui::TextStyle::weighted(0), 11.0f},
    {vesk_ui::TextStyle::weighted(1), 11.0f},
    {vesk_ui::TextStyle::code(), 11.0f},
    {vesk_ui::TextStyle::code(), 12.0f},
    {vesk_ui::TextStyle::weighted(2), 12.0f},
    {vesk_ui::TextStyle::weighted(2), 12.5f},
    {vesk_ui::TextStyle::weighted(2), 12.8f},
    {vesk_ui::TextStyle::weighted(3), 15.0f},
    {vesk_ui::TextStyle::weighted(0), 14.0f},
    {vesk_ui::TextStyle::weighted(1), 14.0f},
    {vesk_ui::TextStyle::code(), 14.0f},
    {vesk_ui::TextStyle::weighted(0), 10.5f},
    {vesk_ui::TextStyle::weighted(1), 10.0f},
    {vesk_ui::TextStyle::weighted(2), 8.8f},
};

}  // namespace git_client
