#pragma once
// What widgets tell the window during a frame without being registered
// anywhere: when they next need a frame (caret blink) and where the text
// caret is (for the input method's candidate window).
#include <chrono>
#include <optional>
#include <vector>

#include "framework/geometry.hpp"

namespace vesk_ui::frame_services {

using Clock = std::chrono::steady_clock;

// Asks for a frame no later than `when`; the earliest request of a frame wins.
void request_frame_at(Clock::time_point when);
// The caret rectangle of the focused text input, in logical pixels.
void set_text_caret(const Rect& caret);

// A visible editable text area, in logical pixels (for the pointer shape).
void add_text_area(const Rect& area);

struct FrameRequests {
    std::optional<Clock::time_point> wake_at;
    std::optional<Rect> text_caret;
    std::vector<Rect> text_areas;
};
// Hands over and clears what this frame asked for.
FrameRequests take();

}  // namespace vesk_ui::frame_services
