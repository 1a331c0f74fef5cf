/*
 * Opens the git client on a real repository, a sample or no repository at all, and drives it
 * through a frame harness without a visible window. The three open functions differ only in the
 * app they build; wrap then joins it to a harness and settles it, so a test starts from a screen
 * at rest. Actions and resizes wait for background work before they return, and node and rect read
 * the semantic tree as it is at the call.
 */
#include "root_fixture.hpp"

#include <chrono>
#include <stdexcept>

#include "app/setting_dispatch.hpp"
#include "repository/sample_repository.hpp"

namespace views_test {

// Local work is waited for before the reload, because an operation can start one. The animation
// loop gives up after ten seconds and returns without an error, so an endless animation does not
// hang the test.
void Screenful::settle() {
    app->settle_local_work();
    app->settle_reload();
    harness->frame();
    // The flap eases over a few hundred milliseconds of frame time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app->needs_more_frames() && std::chrono::steady_clock::now() < deadline) harness->frame();
    harness->frame();
}

vesk_ui::a11y::AccessNode Screenful::tree() { return harness->semantic_tree(); }

std::optional<vesk_ui::a11y::AccessNode> Screenful::node(const std::string& id) {
    const auto root = tree();
    // The match points into the local tree, so a copy is returned.
    if (const auto* found = vesk_ui::a11y::find_by_id(root, id)) return *found;
    return std::nullopt;
}

vesk_ui::Rect Screenful::rect(const std::string& id) {
    const auto found = node(id);
    if (!found) throw std::runtime_error("no semantic node " + id);
    return found->bounds;
}

bool Screenful::activate(const std::string& id) {
    const bool handled = harness->perform_semantic_action(id, vesk_ui::SemanticAction{});
    // An operation re-reads the repository in the background; the test looks at the result.
    app->settle_local_work();
    app->settle_reload();
    // One frame only: unlike settle, this does not wait for animations to end.
    harness->frame();
    return handled;
}

void Screenful::resize(double width, double height) {
    harness->resize(width, height);
    settle();
}

std::unique_ptr<Screenful> wrap(std::unique_ptr<git_client::GitClientApp> app, double width, double height,
                                vesk_ui::Theme theme) {
    auto s = std::make_unique<Screenful>();
    // The app is in its final place before the harness is built on it.
    s->app = std::move(app);
    git_client::register_setting_handler(s->state.registry());
    s->harness.emplace(vesk_ui::FrameHarness::new_with_theme(s->state, *s->app, width, height, theme));
    s->settle();
    return s;
}

std::unique_ptr<Screenful> open_real(const std::filesystem::path& path, double width, double height,
                                     vesk_ui::Theme theme) {
    auto snapshot = git_client::load_snapshot(path.string());
    if (!snapshot) throw std::runtime_error("no repository at " + path.string());
    // The path is copied out before the snapshot is moved into the app. One trailing slash is
    // dropped, but a lone "/" is kept.
    std::string workdir = snapshot->path;
    if (workdir.size() > 1 && workdir.back() == '/') workdir.pop_back();
    auto app = std::make_unique<git_client::GitClientApp>(std::move(*snapshot));
    app->repository_path = workdir;
    return wrap(std::move(app), width, height, theme);
}

std::unique_ptr<Screenful> open_sample(double width, double height, vesk_ui::Theme theme) {
    return wrap(std::make_unique<git_client::GitClientApp>(git_client::sample_snapshot()), width, height, theme);
}

std::unique_ptr<Screenful> open_empty(double width, double height, vesk_ui::Theme theme) {
    return wrap(git_client::GitClientApp::no_repository_state(), width, height, theme);
}

}  // namespace views_test
