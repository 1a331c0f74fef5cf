#pragma once
// Headless frames: drives an application without a window, for screenshots
// and tests. Needs no display server.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/registry.hpp"
#include "framework/application.hpp"
#include "framework/events.hpp"
#include "framework/persist/document.hpp"
#include "framework/scene.hpp"
#include "framework/theme.hpp"

namespace vesk_ui {

// The framework's side of a running application: its document and registry.
class State {
public:
    // A fresh state with an in-memory document and no handlers.
    static State create();
    explicit State(persist::Document document);

    persist::Document& document() { return document_; }
    vesk_actions::ActionRegistry& registry() { return registry_; }

private:
    persist::Document document_;
    vesk_actions::ActionRegistry registry_;
};

// What Qt's accessibility layer reports for one node.
struct AccessibleInfo {
    std::string role;          // "button", "list item", "page tab", "editable text", "status bar", ...
    std::string name;
    std::string value;
    std::string description;
    Rect bounds;               // logical pixels
    bool selected = false;
    bool focused = false;
    std::vector<std::string> actions;  // e.g. "Press", "SetFocus"
    std::vector<AccessibleInfo> children;
};

class FrameHarness {
public:
    static FrameHarness new_with_theme(State& state, Application& app, double width, double height, Theme theme);
    FrameHarness(FrameHarness&&) noexcept;
    FrameHarness& operator=(FrameHarness&&) noexcept;
    ~FrameHarness();

    // One frame: synchronisation, queued actions, layout, paint.
    void frame();
    // What the window does in idle time after a frame (Application::prepare_ahead),
    // every step of it.
    void prepare_ahead();
    // The text renderer frames draw with.
    text_render::TextRenderer& text();
    // Paints a frame and writes it as an 8-bit RGBA PNG of exactly the logical
    // size; false (with the reason on standard error) when writing fails.
    bool render_png(const std::filesystem::path& path);
    // Pixel of the last painted frame.
    Rgba8 pixel(int x, int y);
    void resize(double width, double height);
    Size size() const;

    // Input, in logical pixels (scale 1). Each returns whether the app used it.
    bool send(const event::Event& event);
    bool pointer_move(double x, double y);
    bool click(double x, double y, int click_count = 1);
    bool drag(double from_x, double from_y, double to_x, double to_y);
    bool key(event::Key key, event::Modifiers modifiers = {}, std::string text = {});
    bool type_text(std::string_view text);
    bool wheel_lines(double x, double y, double lines);

    a11y::AccessNode semantic_tree();
    // Routed as the window routes an assistive tool's action (ActivationRouter):
    // a control standing for an operation runs it with a lifecycle.
    bool perform_semantic_action(const std::string& id, const SemanticAction& action);
    // Running / Succeeded / Failed of operations started by activations, since the last call.
    std::vector<ActivationRouter::Report> take_activation_reports();
    // Operations started by activations that have not ended yet.
    bool following_operations();
    // The semantic tree as Qt accessibility sees it, and a press through it.
    AccessibleInfo accessible_root();
    bool accessible_do_action(const std::vector<int>& child_path, const std::string& action);
    // What a window would tell assistive tools after the latest frame
    // (qt::AccessibleRoot::refresh): whether its name or its controls changed.
    struct AccessibleChanges {
        bool name = false;
        bool controls = false;
    };
    AccessibleChanges accessible_refresh();
    // Qt's handle on the interface of the root's child at index (0 when there is none),
    // and whether the interface behind a handle still exists.
    unsigned accessible_child_handle(int index);
    bool accessible_handle_alive(unsigned handle);

    OperationOutcome execute_operation(const std::string& kind, std::optional<vesk_actions::OperationClass> op_class,
                                       const std::string& encoded);
    std::optional<vesk_actions::Resource> resource_tree();

    Application& app();
    State& state();

    struct Impl;

private:
    explicit FrameHarness(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_ui
