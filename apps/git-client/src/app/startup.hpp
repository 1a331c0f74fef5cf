#pragma once
// Start-up: the localisation bundles, the launch descriptor and its hooks,
// which repository the program shows and the named start scenes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/git_client_app.hpp"
#include "framework/i18n/i18n_manager.hpp"
#include "framework/launch/launch.hpp"

namespace git_client {

inline constexpr const char* kAppId = "io.vesk.git-client";
inline constexpr const char* kWindowTitle = "Git Client";

// "en-US" and "de-DE", each with the three remote messages.
std::vector<vesk_ui::i18n::Bundle> localisation_bundles();

// The seven start scenes, in the order the launcher offers them.
std::vector<std::string> start_scenes();

// The sample when GIT_CLIENT_SAMPLE asks for it; else the repository at
// GIT_CLIENT_REPO or the current directory; else the no-repository state with
// the current directory in the path input.
std::unique_ptr<GitClientApp> build_initial_state();
// "empty" gives the no-repository state; the other scenes adjust the initial state.
std::unique_ptr<GitClientApp> build_scene_state(const std::optional<std::string>& scene);
// Switches the sample on when GIT_CLIENT_REPO is absent, forces the pane open
// when asked, then builds the scene's state.
std::unique_ptr<GitClientApp> apply_start_environment(bool force_pane_open, const std::optional<std::string>& scene);
// The same, reading the repository on a worker thread while the toolkit starts
// (offscreen when headless) and loads its fonts.
std::unique_ptr<GitClientApp> start_beside_toolkit(bool force_pane_open, const std::optional<std::string>& scene,
                                                   bool headless);
// build_scene_state with the repository read beside the toolkit's start.
std::unique_ptr<GitClientApp> build_scene_state_beside_toolkit(const std::optional<std::string>& scene, bool headless);

// The descriptor handed to the launcher, with every hook.
vesk_ui::launch::LaunchDescriptor launch_descriptor();
// The setup hook: window title and the durable handler for view settings.
void setup_app(vesk_ui::App& app);

}  // namespace git_client
