#pragma once
// A complete single-field text editor: caret and selection by pointer and
// keyboard, word and line movement, clipboard, undo/redo, input-method
// composition, placeholder, focus and caret blink. Multi-line inputs wrap and
// take a line break with Shift+Enter; plain Enter is left to the caller as
// "submit" (see is_submit_key).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/a11y/access_node.hpp"
#include "framework/events.hpp"
#include "framework/geometry.hpp"
#include "framework/scene.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"

namespace vesk_ui::widget::text_input {

// Input kinds.
namespace kind {
inline constexpr int kMultiline = 0;   // the default: wraps, Shift+Enter breaks the line
inline constexpr int kSingleLine = 1;  // one line, scrolls horizontally
inline constexpr int kPath = 6;        // one line; "/" separates words for word movement
}  // namespace kind

class TextInput {
public:
    // A new empty input owned by the caller, of the default kind.
    static TextInput local();
    TextInput with_id(std::string id) &&;
    TextInput with_placeholder(std::string placeholder) &&;
    TextInput with_kind(int kind) &&;
    TextInput with_label(std::string label) &&;
    TextInput with_text_size(float size) &&;

    TextInput(TextInput&&) noexcept;
    TextInput& operator=(TextInput&&) noexcept;
    ~TextInput();

    const std::string& id() const;
    const std::string& label() const;
    const std::string& placeholder() const;
    int kind() const;
    bool is_multiline() const;
    float text_size() const;

    std::string text() const;
    // Replaces the whole text, puts the caret at its end and forgets undo history.
    void set_text(std::string_view text);

    void set_focused(bool focused);
    bool is_focused() const;

    // The rectangle for this frame; an empty one hides the input.
    void apply_layout_external(const Rect& rect);
    const Rect& rect() const;
    void draw(Scene& scene, text_render::TextRenderer& renderer, const tokens::colors::Colors& colors,
              const Affine& transform = Affine::identity());

    // Pointer positions are divided by scale. Returns whether the event was used.
    bool handle_event(const event::Event& event, double scale = 1.0);
    // Enter without Shift on a multi-line input, any Enter on a single-line one.
    bool is_submit_key(const event::KeyEvent& key) const;
    // Focus (kinds 0, 1), set value and replace selection (with data).
    bool perform_action(const SemanticAction& action);
    // Role text field, its label, its text as value, its rectangle; none while hidden.
    std::optional<a11y::AccessNode> accessibility() const;
    // True while something animates by itself (not the caret blink, which the
    // window schedules on its own without continuous frames).
    bool needs_frames() const;

    // Editing commands, also reachable by keys.
    void select_all();
    bool undo();
    bool redo();
    void copy() const;
    void cut();
    void paste();
    void insert_text(std::string_view text);

    // Selection as byte offsets into text(): anchor and caret (equal when empty).
    std::size_t selection_anchor() const;
    std::size_t caret() const;
    std::string selected_text() const;
    void set_selection(std::size_t anchor, std::size_t caret);
    // Composition text of the input method, empty when none.
    std::string preedit() const;
    bool caret_visible() const;

    struct Impl;

private:
    explicit TextInput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_ui::widget::text_input
