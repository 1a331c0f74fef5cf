#pragma once
// Lets work running on other threads ask the window for a frame, so that a
// finished background job shows without waiting for input. Safe to call from
// any thread; does nothing while no window is open.
namespace vesk_ui {

void request_frame_from_any_thread();

}  // namespace vesk_ui
