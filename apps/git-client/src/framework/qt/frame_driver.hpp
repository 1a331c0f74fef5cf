#pragma once
#include <memory>

// One frame of an application, shared by the window and the headless harness:
// document synchronisation, queued typed actions, layout, paint, and writing
// the document back when it changed.
#include "framework/actions/activation.hpp"
#include "framework/actions/registry.hpp"
#include "framework/application.hpp"
#include "framework/persist/document.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"

namespace vesk_ui {

class FrameDriver {
public:
    FrameDriver(Application& app, persist::Document& document, const vesk_actions::ActionRegistry& registry,
                Theme theme);

    // Synchronisation and layout only (no paint).
    void prepare(Size logical_size);
    // A whole frame into the scene.
    void frame(Scene& scene, Size logical_size, double scale);
    // One step of the application's preparation ahead (Application::prepare_ahead),
    // into a scratch scene with the resolution of the window's device (`dpi`);
    // true while more is left.
    bool prepare_ahead(Size logical_size, double scale, int dpi);

    Application& app() { return *app_; }
    // Activations by id from scripts and assistive tools (ActivationRouter).
    bool activate(const std::string& id, const SemanticAction& action) { return router_.activate(*app_, id, action); }
    ActivationRouter& activations() { return router_; }
    const tokens::colors::Colors& colors() const { return colors_; }
    text_render::TextRenderer& text() { return text_; }
    void set_theme(Theme theme) { colors_ = tokens::colors::Colors::for_theme(theme); }

private:
    Application* app_;
    persist::Document* document_;
    const vesk_actions::ActionRegistry* registry_;
    tokens::colors::Colors colors_;
    text_render::TextRenderer text_;
    ActivationRouter router_;
    // The scene nobody sees, kept while the scale and resolution stay.
    std::unique_ptr<Canvas> scratch_;
    double scratch_scale_ = 0.0;
    int scratch_dpi_ = 0;
};

}  // namespace vesk_ui
