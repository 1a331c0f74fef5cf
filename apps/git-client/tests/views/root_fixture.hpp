#pragma once
// A GitClientApp driven through the toolkit's headless frame harness, with
// helpers to read the semantic tree by id and to activate controls.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/git_client_app.hpp"
#include "framework/a11y/access_node.hpp"
#include "framework/headless/frame_harness.hpp"

namespace views_test {

struct Screenful {
    std::unique_ptr<git_client::GitClientApp> app;
    vesk_ui::State state = vesk_ui::State::create();
    std::optional<vesk_ui::FrameHarness> harness;

    // Paints frames until the navigation flap has settled (bounded).
    void settle();
    vesk_ui::a11y::AccessNode tree();
    std::optional<vesk_ui::a11y::AccessNode> node(const std::string& id);
    bool has(const std::string& id) { return node(id).has_value(); }
    vesk_ui::Rect rect(const std::string& id);
    // Activates the control by its semantic id, then paints a frame.
    bool activate(const std::string& id);
    void resize(double width, double height);
};

// Opens a real repository at `path` as the program does at start.
std::unique_ptr<Screenful> open_real(const std::filesystem::path& path, double width = 1280, double height = 800,
                                     vesk_ui::Theme theme = vesk_ui::Theme::Light);
// The built-in sample repository.
std::unique_ptr<Screenful> open_sample(double width = 1280, double height = 800,
                                       vesk_ui::Theme theme = vesk_ui::Theme::Light);
// The "No repository open" state.
std::unique_ptr<Screenful> open_empty(double width = 1280, double height = 800,
                                      vesk_ui::Theme theme = vesk_ui::Theme::Light);
// Wraps an already built application.
std::unique_ptr<Screenful> wrap(std::unique_ptr<git_client::GitClientApp> app, double width, double height,
                                vesk_ui::Theme theme);

}  // namespace views_test
