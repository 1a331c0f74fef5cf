#pragma once
// A small application for driving the toolkit in tests: one multi-line input,
// one single-line input, one button that counts presses, all bound in the
// semantic tree.
#include <functional>
#include <string>

#include "framework/application.hpp"
#include "framework/paint.hpp"
#include "framework/widget/button.hpp"
#include "framework/widget/semantic.hpp"
#include "framework/widget/text_input.hpp"

namespace fw_test {

using namespace vesk_ui;
namespace ti = vesk_ui::widget::text_input;

class ProbeApp : public Application {
public:
    ProbeApp()
        : message(ti::TextInput::local()
                      .with_id("probe.message")
                      .with_label("Message")
                      .with_placeholder("Say something…")
                      .with_text_size(13.0f)),
          name(ti::TextInput::local()
                   .with_id("probe.name")
                   .with_label("Name")
                   .with_kind(ti::kind::kSingleLine)
                   .with_text_size(13.0f)) {}

    ti::TextInput message;
    ti::TextInput name;
    ti::TextInput* focused = nullptr;
    int presses = 0;
    int submits = 0;
    bool hovered = false;
    bool show_button = true;  // false takes the button out of the semantic tree
    Rect button_rect{300, 20, 400, 52};
    Rect content;
    std::function<void()> on_paint;

    std::string app_name() const override { return "ProbeApp"; }
    void sync_with_document(durable_store::Document&) override {}
    void layout(const Rect& r) override { content = r; }
    Rect content_rect() const override { return content; }
    int extra_frames = 0;  // animation frames still wanted
    bool needs_more_frames() const override {
        return extra_frames > 0 || message.needs_frames() || name.needs_frames();
    }

    void focus(ti::TextInput* input) {
        focused = input;
        message.set_focused(input == &message);
        name.set_focused(input == &name);
    }

    bool handle_event(const event::Event& ev, double scale) override {
        if (const auto* move = std::get_if<event::PointerMove>(&ev)) {
            hovered = button_rect.contains(move->position.x / scale, move->position.y / scale);
            message.handle_event(ev, scale);
            name.handle_event(ev, scale);
            return true;
        }
        if (const auto* b = std::get_if<event::PointerButtonEvent>(&ev)) {
            const Point p{b->position.x / scale, b->position.y / scale};
            if (!b->pressed) {
                message.handle_event(ev, scale);
                name.handle_event(ev, scale);
                return true;
            }
            for (ti::TextInput* input : {&message, &name}) {
                if (input->rect().contains(p)) {
                    focus(input);
                    return input->handle_event(ev, scale);
                }
            }
            focus(nullptr);
            if (button_rect.contains(p)) ++presses;
            return true;
        }
        if (const auto* key = std::get_if<event::KeyEvent>(&ev); key && focused) {
            if (key->pressed && focused->is_submit_key(*key)) {
                ++submits;
                return true;
            }
        }
        return focused ? focused->handle_event(ev, scale) : false;
    }

    void paint(PaintContext& c) override {
        message.apply_layout_external({20, 20, 260, 120});
        name.apply_layout_external({20, 140, 260, 172});
        message.draw(c.scene, c.text, c.colors, c.transform);
        name.draw(c.scene, c.text, c.colors, c.transform);
        widget::button::ButtonDescription d;
        d.rect = button_rect;
        d.label = "Press";
        d.hovered = hovered;
        d.emphasis = 2;
        widget::button::Button::paint(c.text, c.scene, c.colors, d, c.transform);
        if (on_paint) on_paint();
    }

    a11y::AccessNode semantic_tree() override {
        std::vector<widget::SemanticBinding> bindings;
        if (auto node = message.accessibility()) bindings.push_back({"probe.message", message.rect(), *node});
        if (auto node = name.accessibility()) bindings.push_back({"probe.name", name.rect(), *node});
        if (show_button) {
            bindings.push_back({"probe.press", button_rect, a11y::AccessNode(a11y::role::kButton, "Press me")});
        }
        a11y::AccessNode status(a11y::role::kStatus, "3 pending changes", "3 pending changes");
        bindings.push_back({"probe.status", {20, 180, 200, 196}, status});
        a11y::AccessNode tab(a11y::role::kTab, "History", {}, {}, true);
        bindings.push_back({"probe.tab", {20, 200, 100, 230}, tab});
        return widget::semantic_action_bindings(
            a11y::AccessNode(a11y::role::kWindow, "Probe").with_description("A probe"), std::move(bindings));
    }

    bool perform_semantic_action(const std::string& id, const SemanticAction& action) override {
        if (id == "probe.message" || id == "probe.name") {
            ti::TextInput* input = id == "probe.message" ? &message : &name;
            if (action.code() == 0 || action.code() == 1) {
                focus(input);
                return true;
            }
            return input->perform_action(action);
        }
        if (id == "probe.press" && (action.code() == 0 || action.code() == 2)) {
            ++presses;
            return true;
        }
        return false;
    }

    std::optional<vesk_actions::Resource> resource_tree() override { return std::nullopt; }
    OperationOutcome execute_operation(const std::string&, std::optional<vesk_actions::OperationClass>,
                                       const std::string&) override {
        return OperationOutcome::not_handled();
    }
    LifecycleOutcome execute_operation_with_lifecycle(const std::string&, std::optional<vesk_actions::OperationClass>,
                                                      const std::string&, const app_state::LifecycleToken&) override {
        return LifecycleOutcome::not_handled();
    }
    std::optional<app_state::LifecycleStatus> lifecycle_status(const app_state::LifecycleToken&) override {
        return std::nullopt;
    }
};

}  // namespace fw_test
