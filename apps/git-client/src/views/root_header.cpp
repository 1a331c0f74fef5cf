/*
 * Works out where everything in the header goes from measured text and the window's width, without
 * painting. The diff controls are placed from the right edge first, and the room that leaves for
 * the title decides between one, two and three rows. That choice sets the row tops and the title's
 * right limit, from which the final rectangles are built.
 */
#include "views/root_header.hpp"

#include <algorithm>

namespace git_client {

const char* screen_tab_label(int screen) {
    switch (screen) {
        case 0: return "Changes";
        case 1: return "History";
        default: return "Branches & Remotes";
    }
}

HeaderLayout layout_header(vesk_ui::text_render::TextRenderer& text, Rect window, int screen) {
    HeaderLayout h;
    const double W = window.width();
    const bool narrow = W < kNarrowBelow;
    const bool compact = W < kCompactBelow;
    // Screen 2 gets no toggle at any width; the other two get one below 760.
    h.show_toggle = screen != 2 && narrow;
    const double toggle_width = h.show_toggle ? 44.0 : 0.0;

    std::array<double, 3> tab_widths{};
    // Starts with the two gaps of 6 between the three tabs.
    double tabs_width = 12.0;
    for (int i = 0; i < 3; ++i) {
        tab_widths[i] = text.measure_weighted(screen_tab_label(i), 1, 13.0f).width + (compact ? 16.0 : 28.0);
        tabs_width += tab_widths[i];
    }
    // Both halves take the width of the wider label, so they stay equal: labels of 44 and 28 give
    // (44 + 24) * 2 + 6 = 142.
    const double layout_width = (std::max(text.measure_weighted("Unified", 1, 12.0f).width,
                                          text.measure_weighted("Split", 1, 12.0f).width) +
                                 24.0) * 2.0 + 6.0;
    const double syntax_width = text.measure_weighted("Syntax", 1, 12.0f).width + 24.0;

    // Heights come from a fixed sample, so they do not change with the title or status being
    // shown.
    h.title_height = text.measure_weighted("Ag", 3, 15.0f).height;
    h.status_height = text.measure("Ag", 11.5f).height;
    h.control_height = std::max(double(text.measure_weighted("Ag", 1, 13.0f).height) + 14.0, 32.0);
    // With a title of 18, a status of 14 and controls of 32, the sums are 53 and 44, so the
    // minimum of 56 wins.
    h.row_height = std::max({h.title_height + 9.0 + 3.0 + h.status_height + 9.0, h.control_height + 12.0, 56.0});
    h.tabs_row_height = std::max(h.control_height + 12.0, 44.0);

    const double right = window.x1 - 20.0;
    const double left = window.x0 + 20.0;
    h.title_x = left + toggle_width;
    const double layout_x = right - (syntax_width + layout_width + 12.0);
    const double tabs_right = layout_x - 12.0;
    const double tabs_x = tabs_right - (tabs_width + 12.0);
    // The title's room if the tabs move to their own row; the next value is its room if they stay
    // beside it.
    const double room_beside = tabs_right - h.title_x;
    const double room_in_one_row = tabs_x - 8.0 - h.title_x;

    const double y0 = window.y0;
    double tabs_row_top = y0;
    double tabs_row_h = h.row_height;
    double controls_row_top = y0;
    double tabs_start = tabs_x + 6.0;
    // The tighter case is tested first: whenever this holds, the one-row room is below 96 too, so
    // the other order would never reach three rows. Take controls of 142 and 66 and tabs of 250,
    // with the toggle shown: a window of 700 leaves 114 and keeps one row, 600 leaves 14 in one
    // row but 284 beside, giving two, and 340 leaves 24 beside, giving three.
    if (room_beside < 40.0) {
        h.rows = 3;
        h.height = 2.0 * h.row_height + h.tabs_row_height;
        tabs_row_top = y0 + h.row_height;
        tabs_row_h = h.tabs_row_height;
        controls_row_top = y0 + h.row_height + h.tabs_row_height;
        tabs_start = left + 6.0;
        h.title_right_limit = right;
    } else if (room_in_one_row < 96.0) {
        h.rows = 2;
        h.height = h.row_height + h.tabs_row_height;
        tabs_row_top = y0 + h.row_height;
        tabs_row_h = h.tabs_row_height;
        tabs_start = left + 6.0;
        h.title_right_limit = layout_x - 12.0;
    } else {
        h.rows = 1;
        h.height = h.row_height;
        h.title_right_limit = tabs_x - 8.0;
    }

    // Controls sit vertically centred in their row at control height.
    const double tabs_top = tabs_row_top + (tabs_row_h - h.control_height) / 2.0;
    double x = tabs_start;
    for (int i = 0; i < 3; ++i) {
        h.tabs[i] = Rect{x, tabs_top + 3.0, x + tab_widths[i], tabs_top + h.control_height - 3.0};
        x += tab_widths[i] + 6.0;
    }
    // The loop leaves `x` one gap past the last tab; taking that gap off and adding the card's own
    // padding of 6 cancels out.
    h.tabs_card = Rect{tabs_start - 6.0, tabs_top, x - 6.0 + 6.0, tabs_top + h.control_height};

    const double controls_top = controls_row_top + (h.row_height - h.control_height) / 2.0;
    h.layout_control = Rect{layout_x, controls_top, layout_x + layout_width, controls_top + h.control_height};
    h.syntax_toggle = Rect{h.layout_control.x1 + 12.0, controls_top, h.layout_control.x1 + 12.0 + syntax_width,
                           controls_top + h.control_height};

    if (h.show_toggle) {
        const double top = y0 + (h.row_height - h.control_height) / 2.0;
        // A square as wide as the controls are high. At a height of 32 it ends at 44 from the
        // window's edge, and the title starts at 64.
        h.navigation_toggle = Rect{window.x0 + 12.0, top, window.x0 + 12.0 + h.control_height, top + h.control_height};
    }
    return h;
}

}  // namespace git_client
