#pragma once
// A second thread that paints beside the UI thread. At device scale 2 a
// large repaint (a scrolled list, a new screen) is bound by memory bandwidth,
// and two cores move nearly twice the pixels one core does.
#include <functional>

namespace vesk_ui::qt {

// Runs `theirs` on the helper thread while `mine` runs on this one, and
// returns when both are done. Runs both here, one after the other, when the
// helper thread cannot be had. What `theirs` throws is thrown here.
void run_alongside(const std::function<void()>& theirs, const std::function<void()>& mine);

// CPU time the helper thread has used so far, in milliseconds (0 before it
// started); for benchmarks that count all of a frame's work.
double helper_cpu_ms();
// Wall time callers of run_alongside have spent waiting for the helper to
// finish after their own part, in milliseconds so far; for benchmarks that
// count a frame's latency as its thread's CPU time plus that wait.
double helper_wait_ms();

}  // namespace vesk_ui::qt
