#pragma once
// The command-line modes that run without a window: stage everything and
// commit, run a script of presses, and render one narrow screenshot to a PNG file.
#include "framework/launch/launch.hpp"

namespace git_client {

inline constexpr double kNarrowShotWidth = 680.0;
inline constexpr double kNarrowShotHeight = 860.0;

// "--stage-commit MESSAGE" (checked first), a script ("--press", "--type",
// "--semantic-tree", optionally with a shot) or "--shots-narrow FILE"; not
// handled when none is given.
vesk_ui::launch::CommandLineOutcome handle_command_line(const vesk_ui::launch::LaunchArgs& args);

}  // namespace git_client
