#pragma once
// The one application object the launcher and the headless harness drive.
// Every call happens on the user-interface thread.
#include <optional>
#include <string>
#include <vector>

#include "framework/a11y/access_node.hpp"
#include "framework/actions/action_offer.hpp"
#include "framework/actions/activation.hpp"
#include "framework/actions/dispatch.hpp"
#include "framework/actions/lifecycle.hpp"
#include "framework/actions/resource.hpp"
#include "framework/events.hpp"
#include "framework/geometry.hpp"
#include "framework/persist/document.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"

namespace vesk_ui {

// Answer to an operation request.
struct OperationOutcome {
    enum class Kind { Handled, NotHandled, Failed };
    Kind kind = Kind::NotHandled;
    std::string message;  // Failed only

    static OperationOutcome handled() { return {Kind::Handled, {}}; }
    static OperationOutcome not_handled() { return {Kind::NotHandled, {}}; }
    static OperationOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    bool operator==(const OperationOutcome&) const = default;
};

// Answer to an operation request that carries a lifecycle token.
struct LifecycleOutcome {
    enum class Kind { NotHandled, Started, Completed, Failed };
    Kind kind = Kind::NotHandled;
    std::string message;  // Failed only

    static LifecycleOutcome not_handled() { return {Kind::NotHandled, {}}; }
    static LifecycleOutcome started() { return {Kind::Started, {}}; }
    static LifecycleOutcome completed() { return {Kind::Completed, {}}; }
    static LifecycleOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    bool operator==(const LifecycleOutcome&) const = default;
};

// What a frame is painted with.
struct PaintContext {
    Scene& scene;
    Affine transform;                     // logical pixels to the scene
    text_render::TextRenderer& text;
    const tokens::colors::Colors& colors;
    Size size;                            // logical size of the window
    double scale = 1.0;                   // device pixels per logical pixel
};

class Application {
public:
    virtual ~Application() = default;

    // Shown in logs and window-manager class names.
    virtual std::string app_name() const = 0;
    // The operation kinds execute_operation understands.
    virtual std::vector<std::string> operation_kinds() const { return {}; }

    // Per-frame synchronisation with the persisted document, before layout.
    virtual void sync_with_document(durable_store::Document& document) = 0;
    // Queued typed actions the framework should run after synchronisation;
    // nullptr when the application dispatches none.
    virtual app_state::DispatchOutbox* dispatch_outbox() { return nullptr; }

    // Layout pass: the application's box in logical pixels (origin at the
    // window's top-left corner).
    virtual void layout(const Rect& content) = 0;
    virtual Rect content_rect() const = 0;
    // Whether the window should paint another frame without new input.
    virtual bool needs_more_frames() const = 0;

    // Input: pointer positions and pixel wheel deltas are in device pixels;
    // divide by scale. Returns whether the event was used.
    virtual bool handle_event(const event::Event& event, double scale) = 0;
    virtual void paint(PaintContext& context) = 0;
    // In idle time after a frame is on screen: draws what the next frames will
    // likely show (rows just outside a scrolled list) into a scene nobody sees,
    // so that their text is ready when they come into view. One short step a
    // call; true while more is left, for a call at the next idle moment.
    // Nothing by default.
    virtual bool prepare_ahead(PaintContext& context) {
        (void)context;
        return false;
    }

    // The semantic tree (see widget::semantic_action_bindings).
    virtual a11y::AccessNode semantic_tree() = 0;
    virtual bool perform_semantic_action(const std::string& target_id, const SemanticAction& action) = 0;
    // The operation a control stands for, when activating it should run that
    // operation with a lifecycle (ActivationRouter); nothing by default.
    virtual std::optional<BoundOperation> activation_operation(const std::string& target_id) {
        (void)target_id;
        return std::nullopt;
    }

    // What the application offers, for keyboard users, scripts and tools.
    virtual std::optional<vesk_actions::Resource> resource_tree() = 0;
    // op_class: the class the operation's spec declared; nothing when it has none.
    virtual OperationOutcome execute_operation(const std::string& kind,
                                               std::optional<vesk_actions::OperationClass> op_class,
                                               const std::string& encoded) = 0;
    virtual LifecycleOutcome execute_operation_with_lifecycle(
        const std::string& kind, std::optional<vesk_actions::OperationClass> op_class, const std::string& encoded,
        const app_state::LifecycleToken& token) = 0;
    virtual std::optional<app_state::LifecycleStatus> lifecycle_status(const app_state::LifecycleToken& token) = 0;
};

}  // namespace vesk_ui
