// A root view for builds without views/root_view.hpp: it paints the window's
// background and the repository name, and handles no input. The weak symbols
// let a real root view win should a stale object of this file still be linked.
#if !__has_include("views/root_view.hpp")

#include "app/git_client_app.hpp"
#include "app/root_view_hooks.hpp"
#include "framework/paint.hpp"

namespace git_client::root_view {

[[gnu::weak]] void paint(GitClientApp& app, vesk_ui::PaintContext& context) {
    app.advance_frame(std::chrono::steady_clock::now());
    vesk_ui::paint::fill_rect(context.scene, context.transform, app.content, context.colors.background);
    const std::string title = app.no_repository ? std::string("No repository open") : app.snapshot.name;
    context.text.draw_text(context.scene, title, app.content.x0 + 20.0, app.content.y0 + 20.0, 15.0f,
                           context.colors.text, context.transform);
}

[[gnu::weak]] bool handle_event(GitClientApp&, const vesk_ui::event::Event&, double) { return false; }

[[gnu::weak]] void press(GitClientApp&, double, double) {}

[[gnu::weak]] vesk_ui::a11y::AccessNode semantic_tree(GitClientApp&) {
    return vesk_ui::a11y::AccessNode(vesk_ui::a11y::role::kWindow, "Git Client");
}

[[gnu::weak]] std::optional<vesk_ui::Rect> find_binding(GitClientApp&, std::string_view) { return std::nullopt; }

}  // namespace git_client::root_view

#endif
