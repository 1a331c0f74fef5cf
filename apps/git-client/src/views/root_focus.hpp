#pragma once
// Tab and Shift+Tab on Changes: file list, diff, commit box, Amend, Commit,
// and round again; Space and Enter press the focused button.
#include "framework/events.hpp"

namespace git_client {

class GitClientApp;

// Moves the keyboard one stop on (back with Shift). True when it moved.
bool cycle_focus(GitClientApp& app, bool backwards);
// Space or Enter on a focused button: presses it. True when it did.
bool press_focused_button(GitClientApp& app, const vesk_ui::event::KeyEvent& key);

}  // namespace git_client
