#pragma once
// View settings travel as typed actions under "git_client.action": the app
// sends them, the durable handler writes them into the persisted document.
#include "framework/actions/registry.hpp"

namespace git_client {

// Who the typed dispatch names as the acting application.
inline constexpr const char* kActingAppId = "io.vesk.Git";
inline constexpr const char* kActingAppName = "Git";

// Registers the durable handler for "git_client.action" (replacing any earlier one).
void register_setting_handler(vesk_actions::ActionRegistry& registry);

}  // namespace git_client
