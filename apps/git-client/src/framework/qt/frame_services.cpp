/*
 * Gathers, per thread, what is asked for during a frame until take() hands it over on that same
 * thread.
 */
#include "framework/qt/frame_services.hpp"

namespace vesk_ui::frame_services {
namespace {
thread_local FrameRequests g_requests;
}

void request_frame_at(Clock::time_point when) {
    if (!g_requests.wake_at || when < *g_requests.wake_at) g_requests.wake_at = when;
}

void set_text_caret(const Rect& caret) { g_requests.text_caret = caret; }

void add_text_area(const Rect& area) { g_requests.text_areas.push_back(area); }

FrameRequests take() {
    FrameRequests out = std::move(g_requests);
    // A moved-from optional stays engaged, so without this reset an old wake time would linger.
    g_requests = {};
    return out;
}

}  // namespace vesk_ui::frame_services
