// Stand-ins for screen views that are not part of this build yet: each paints
// its area with the background and reacts to nothing.
#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "views/view_context.hpp"

namespace git_client {

#if !__has_include("views/changes_view.hpp")
Rect paint_changes_pane(ViewContext& ctx, Rect pane) {
    ctx.app.views.pane_targets.clear();
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, pane, ctx.colors.surface);
    return {};
}
void press_changes(GitClientApp&, double, double) {}
void press_changes_pane(GitClientApp&, double, double) {}
#endif

#if !__has_include("views/diff_view.hpp")
void paint_diff(ViewContext& ctx, Rect area) {
    ctx.app.views.hunk_targets.clear();
    ctx.app.views.discard_file_button = {};
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, area, ctx.colors.background);
}
void hover_diff(GitClientApp& app, double, double) { app.views.hovered_hunk.reset(); }
#endif

#if !__has_include("views/history_view.hpp")
void paint_history_list(ViewContext& ctx, Rect list) {
    ctx.app.views.commit_rows.clear();
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, list, ctx.colors.background);
}
void paint_history_detail(ViewContext& ctx, Rect detail) {
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, detail, ctx.colors.surface);
}
void press_history(GitClientApp&, double, double) {}
#endif

}  // namespace git_client
