/*
 * Eases the flap's progress towards a target, one frame at a time, and derives positions from it.
 */
#include "framework/widget/nav_split.hpp"

namespace vesk_ui::widget::nav_split {

double FlapState::reveal() const { return std::clamp(progress, 0.0, 1.0); }

double FlapState::slide() const {
    // Ease out: the overlay arrives quickly and settles gently.
    const double p = std::clamp(progress, 0.0, 1.0);
    const double inv = 1.0 - p;
    // Cubic: halfway through, the overlay is already at 1 - 0.125 = 0.875.
    return 1.0 - inv * inv * inv;
}

bool FlapState::advance(double target, double dt, double rate) {
    // Capping dt at 0.1 s keeps a long pause from finishing the animation in one jump: at rate 14
    // a step covers at most about 75% of the distance.
    const double step = std::clamp(dt, 0.0, 0.1);
    progress += (1.0 - std::exp(-rate * step)) * (target - progress);
    if (std::abs(target - progress) < 0.001) {
        progress = target;
        return false;
    }
    return true;
}

}  // namespace vesk_ui::widget::nav_split
