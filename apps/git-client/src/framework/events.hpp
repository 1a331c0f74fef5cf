#pragma once
// Input events as the window delivers them to the application. Pointer
// positions and pixel wheel deltas are in device pixels; divide by the scale
// passed alongside the event to get logical pixels.
#include <optional>
#include <string>
#include <variant>

#include "framework/geometry.hpp"

namespace vesk_ui::event {

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton { Primary, Secondary, Middle, Other };

struct PointerMove {
    Point position;
    Modifiers modifiers;
};

struct PointerButtonEvent {
    Point position;
    PointerButton button = PointerButton::Primary;
    bool pressed = true;   // false for a release
    int click_count = 1;   // 2 for a double click, 3 for a triple click
    Modifiers modifiers;
};

enum class WheelUnit { Line, Pixel };

// Positive dy scrolls the content up (the wheel turned away from the user).
struct Wheel {
    Point position;
    WheelUnit unit = WheelUnit::Line;
    double dx = 0.0;
    double dy = 0.0;
    Modifiers modifiers;
};

enum class Key {
    Character,  // a printable key; see KeyEvent::text
    Enter,
    Escape,
    Tab,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Other,
};

struct KeyEvent {
    Key key = Key::Other;
    std::string text;       // UTF-8 text the key produces, if any
    bool pressed = true;    // false for a release
    bool repeat = false;
    Modifiers modifiers;
};

// Text committed by an input method (or a dead-key sequence).
struct TextCommit {
    std::string text;
};

// An input method's composition in progress; an empty text ends it.
struct ImePreedit {
    std::string text;
    int cursor = 0;  // caret position inside `text`, in bytes
};

struct FocusChange {
    bool focused = true;  // the window gained (true) or lost keyboard focus
};

using Event = std::variant<PointerMove, PointerButtonEvent, Wheel, KeyEvent, TextCommit, ImePreedit, FocusChange>;

}  // namespace vesk_ui::event

namespace vesk_ui {

// Semantic action kinds, numbered in this order: 0 activates a control (its
// default action), 1 moves keyboard focus to it, 2 presses it, 3 sets a text
// value (with data), 4 replaces the selected text (with data).
enum class SemanticActionKind { Activate = 0, Focus = 1, Press = 2, SetValue = 3, ReplaceSelection = 4 };

struct SemanticAction {
    SemanticActionKind kind = SemanticActionKind::Activate;
    std::optional<std::string> data;

    int code() const { return static_cast<int>(kind); }
    bool has_data() const { return data.has_value(); }
};

}  // namespace vesk_ui
