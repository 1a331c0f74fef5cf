// Stand-ins for screen views that are not part of this build yet: each paints
// its area with the background and reacts to nothing.
#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "views/view_context.hpp"

namespace git_client {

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
