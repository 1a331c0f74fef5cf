#pragma once
// The commit box at the bottom of the Changes pane: identity, message input
// and the commit button.
#include "views/changes_view.hpp"

namespace git_client {

// Paints the box at the bottom of `pane`, adds its targets and answers the
// rectangle for the commit message input.
Rect paint_commit_box(ViewContext& ctx, Rect pane, const ChangesMetrics& m);

}  // namespace git_client
