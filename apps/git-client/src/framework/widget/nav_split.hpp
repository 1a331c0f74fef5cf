#pragma once
// The navigation flap's progress: 0 closed, 1 open.
#include <algorithm>
#include <cmath>

namespace vesk_ui::widget::nav_split {

struct FlapState {
    double progress = 1.0;

    // Shown fraction of the flap, eased (0..1).
    double reveal() const;
    // Overlay position: 0 fully off-screen, 1 fully in (0..1).
    double slide() const;
    // Moves progress towards target for dt seconds with exponential easing;
    // snaps when closer than 0.001. Returns true while still moving.
    bool advance(double target, double dt, double rate = 14.0);
    bool settled(double target) const { return std::abs(target - progress) < 0.001; }
};

}  // namespace vesk_ui::widget::nav_split
