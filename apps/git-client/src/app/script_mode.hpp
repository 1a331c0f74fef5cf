#pragma once
// Scripting without a window: presses and typing on semantic controls by id,
// in command-line order, then the semantic tree as JSON and/or a screenshot.
#include "framework/launch/launch.hpp"

namespace git_client {

// The repeatable options "--press ID" and "--type ID TEXT".
std::vector<vesk_ui::launch::StepOption> script_step_options();
// Whether the command line asks for a script run (any step or --semantic-tree).
bool wants_script(const vesk_ui::launch::LaunchArgs& args);
// Runs the steps on the start state (GIT_CLIENT_REPO, else the sample) at the
// window's size, or at the narrow screenshot's size when --shots-narrow is
// given too. An id that is not on screen when its step comes stops the run
// before that step, with the ids that are.
vesk_ui::launch::CommandLineOutcome run_script(const vesk_ui::launch::LaunchArgs& args);

}  // namespace git_client
