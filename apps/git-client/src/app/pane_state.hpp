#pragma once
// The navigation pane (flap): its animation progress, the user's explicit
// choice, the layout mode it was last evaluated for and the wide preference.
#include <cstdint>

#include "framework/widget/nav_split.hpp"

namespace git_client {

struct PaneState {
    enum class Override : std::uint8_t { Automatic, Closed, Open };
    enum class Mode : std::uint8_t { Unset, Narrow, Wide };

    vesk_ui::widget::nav_split::FlapState flap;  // progress starts at 1.0
    Override override_choice = Override::Automatic;
    Mode mode = Mode::Unset;
    bool wide_open = true;  // the wide-mode preference
};

}  // namespace git_client
