#pragma once
// The contract between the root view and the screen views: what a view paints
// with, and the paint, press, hover and scroll hooks each screen provides.
// Views draw only through the toolkit API; they read and write the
// application state and its `ViewCaches`.
//
// Each group below is defined by the file named in its heading.
#include <cstddef>

#include "framework/geometry.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"
#include "views/view_caches.hpp"

namespace git_client {

class GitClientApp;

using Rect = vesk_ui::Rect;

struct ViewContext {
    vesk_ui::Scene& scene;
    vesk_ui::Affine transform;
    vesk_ui::text_render::TextRenderer& text;
    const vesk_ui::tokens::colors::Colors& colors;
    GitClientApp& app;
    Rect window;  // the whole window in logical pixels
};

// ---- Changes screen (pane: changes_view.*, diff: diff_view.*) ----

// Paints the navigation pane into `pane`, rebuilds the pane targets and
// returns the rectangle for the commit message input (the root view lays the
// input out there and draws it).
Rect paint_changes_pane(ViewContext& ctx, Rect pane);
// Paints the file bar and the diff body of the selected file into `area`
// (from the pane's right edge to the window's right edge, content top to
// bottom); rebuilds the hunk targets and the discard-file rectangle and stores
// the row height and file bar height in ViewCaches (the root view's scroll
// limit reads them).
void paint_diff(ViewContext& ctx, Rect area);
// In idle time: draws the diff's rows a page beyond either edge of the body
// as the last frame laid it out, so that scrolling finds their text ready;
// one page a call (below first), true while the other is left. Does nothing
// while the last preparation still covers the view.
bool prepare_diff_ahead(ViewContext& ctx, double scale);
// A press on screen 0 outside the header: the diff's buttons first, then the
// pane targets (with the pending discard cleared as a press falls through).
void press_changes(GitClientApp& app, double x, double y);
// A press inside the overlaid pane on a narrow window: only the pane targets.
void press_changes_pane(GitClientApp& app, double x, double y);
// Pointer moved: recomputes the hovered hunk.
void hover_diff(GitClientApp& app, double x, double y);

// ---- History screen (history_view.*) ----

// Paints the commit list into `list`, records one row rectangle per commit
// and stores the row pitch in ViewCaches for the scroll limit. With
// `on_window_background` the caller vouches that nothing but the window's
// background fill lies under `list` yet, apart from what may have bled over
// its right edge; the list then skips filling itself again.
void paint_history_list(ViewContext& ctx, Rect list, bool on_window_background = false);
// In idle time: the graph's bands in view and a page either way, a few a
// call, then the commit list's rows a page beyond either edge as
// prepare_diff_ahead does for the diff; true while more is left.
bool prepare_history_ahead(ViewContext& ctx, double scale);
// Paints the selected commit's detail into `detail`.
void paint_history_detail(ViewContext& ctx, Rect detail);
// A press on the commit list: the first row containing the point selects it.
void press_history(GitClientApp& app, double x, double y);

// ---- Branches & Remotes screen (branches_view.*) ----

void paint_branches(ViewContext& ctx, Rect content);
void press_branches(GitClientApp& app, double x, double y);
void hover_branches(GitClientApp& app, double x, double y);
// The wheel over a Branches & Remotes card scrolls its rows; false when (x, y) is on no card.
bool scroll_branch_card(GitClientApp& app, double x, double y, double delta);

}  // namespace git_client
