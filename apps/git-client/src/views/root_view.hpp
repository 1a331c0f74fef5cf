#pragma once
// The root view: empty state or header plus the current screen, the
// navigation flap, input routing and the single press handler. The hooks the
// application calls are declared in app/root_view_hooks.hpp.
#include <string>

#include "app/root_view_hooks.hpp"
#include "views/root_header.hpp"
#include "views/view_context.hpp"

namespace git_client {

// 0 Changes, 1 History, 2 Branches & Remotes.
int screen_number(const GitClientApp& app);
// The state the navigation flap moves towards.
bool navigation_open(const GitClientApp& app);
// The pane slides over the content: screens 0 and 1, narrow window, navigation open.
bool overlay_navigation_open(const GitClientApp& app);
// The localised text shown while a remote operation runs.
std::string remote_running_text(const GitClientApp& app);
// The status line: running remote text, the last failure, or the pending change count.
std::string status_line_text(const GitClientApp& app);

// Scroll limits of the diff and the commit list for a window height.
double max_diff_scroll(const GitClientApp& app, double window_height, double header_height);
double max_commit_list_scroll(const GitClientApp& app, double window_height, double header_height);

// Parts of the frame, each in its own file.
void paint_empty_state(ViewContext& ctx);
void paint_header(ViewContext& ctx, const HeaderLayout& header);
// The failure's cause under the header's status line, when asked for.
void paint_status_cause(ViewContext& ctx);
void paint_navigation_toggle(ViewContext& ctx, Rect rect, bool open);
// The ring around the area or control Tab moved the keyboard to.
void paint_focus_ring(ViewContext& ctx);
// The "?" list of keyboard shortcuts, centred over the window.
void paint_shortcut_overlay(ViewContext& ctx);

}  // namespace git_client
