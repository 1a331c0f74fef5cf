#pragma once
// Keys that act on the screen when no text input has focus: paging and
// jumping in the diff and lists, staging the selected file, committing, and
// the overlay listing every shortcut.
#include <string>
#include <utility>
#include <vector>

#include "framework/events.hpp"

namespace git_client {

class GitClientApp;

// True when the key was one of these and acted.
bool handle_screen_key(GitClientApp& app, const vesk_ui::event::KeyEvent& key);

// Every shortcut as (keys, what it does), in the order the overlay lists them.
const std::vector<std::pair<std::string, std::string>>& shortcut_list();

}  // namespace git_client
