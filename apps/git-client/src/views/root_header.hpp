#pragma once
// Header metrics and arrangement: one, two or three rows depending on how much
// room the title block has beside the tabs and the diff controls.
#include <array>

#include "framework/text_render.hpp"
#include "views/view_context.hpp"

namespace git_client {

inline constexpr double kNarrowBelow = 760.0;
inline constexpr double kCompactBelow = 420.0;
inline constexpr double kPaneWidth = 320.0;

struct HeaderLayout {
    int rows = 1;  // 1, 2 or 3
    double height = 0.0;
    double row_height = 0.0;
    double tabs_row_height = 0.0;
    double control_height = 0.0;
    double title_height = 0.0;
    double status_height = 0.0;
    double title_x = 0.0;
    double title_right_limit = 0.0;
    bool show_toggle = false;
    Rect navigation_toggle;               // empty when hidden
    std::array<Rect, 3> tabs{};           // screens 0, 1, 2
    Rect tabs_card;
    Rect layout_control;
    Rect syntax_toggle;
};

// Pure layout of the header for a window rectangle and the current screen.
HeaderLayout layout_header(vesk_ui::text_render::TextRenderer& text, Rect window, int screen);

// The fixed tab labels, by screen.
const char* screen_tab_label(int screen);

}  // namespace git_client
