#pragma once
// What the application object asks of its root view; the views define these
// functions (views/root_view.cpp and its companions).
#include <optional>
#include <string_view>

#include "framework/a11y/access_node.hpp"
#include "framework/application.hpp"
#include "framework/events.hpp"
#include "framework/geometry.hpp"

namespace git_client {

class GitClientApp;

namespace root_view {

// Paints the whole window for this frame (and advances the pane animation
// with GitClientApp::advance_frame), rebuilding every hit list in app.views.
void paint(GitClientApp& app, vesk_ui::PaintContext& context);
// After a frame, in idle time: the rows just outside the scrolled lists of the
// screen shown, drawn where nobody sees them, a page a step; true while more
// is left (Application::prepare_ahead).
bool prepare_ahead(GitClientApp& app, vesk_ui::PaintContext& context);
// Pointer, wheel and key input; positions are in device pixels (divide by scale).
bool handle_event(GitClientApp& app, const vesk_ui::event::Event& event, double scale);
// The single press handler (logical pixels) that pointer presses and semantic activations end in.
void press(GitClientApp& app, double x, double y);
// The semantic control tree of the last painted frame.
vesk_ui::a11y::AccessNode semantic_tree(GitClientApp& app);
// The rectangle of the first binding with this id in the semantic tree; none when absent.
std::optional<vesk_ui::Rect> find_binding(GitClientApp& app, std::string_view id);

}  // namespace root_view
}  // namespace git_client
