/*
 * Runs two jobs side by side: one on a single long-lived helper thread, the other on the calling
 * thread. run_alongside() hands over the first with start(), runs the second itself, then blocks
 * in finish() until both are done, so the jobs may use data the caller owns. Without a helper
 * thread both run in turn on the caller. An exception from either job reaches the caller.
 */
#include "framework/qt/paint_helper.hpp"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vesk_ui::qt {
namespace {

// One job at a time, handed over and awaited under one mutex; the thread
// lives until the process ends.
class PaintHelper {
public:
    PaintHelper() {
        try {
            thread_.emplace([this] { serve(); });
        } catch (const std::system_error&) {
            // No thread: callers paint everything themselves.
        }
    }
    ~PaintHelper() {
        if (!thread_) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_->join();
    }
    PaintHelper(const PaintHelper&) = delete;
    PaintHelper& operator=(const PaintHelper&) = delete;

    bool available() const { return thread_.has_value(); }

    void start(const std::function<void()>& job) {
        {
            std::lock_guard lock(mutex_);
            // Only the address is kept, so the job must outlive the matching finish().
            job_ = &job;
            done_ = false;
            failure_ = nullptr;
        }
        wake_.notify_all();
    }

    void finish() {
        std::unique_lock lock(mutex_);
        // The predicate also covers a job that ended before this wait began.
        finished_.wait(lock, [this] { return done_; });
        job_ = nullptr;
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

    double cpu_ms() {
        clockid_t clock{};
        timespec t{};
        if (!thread_ || pthread_getcpuclockid(thread_->native_handle(), &clock) != 0 ||
            clock_gettime(clock, &t) != 0) {
            return 0.0;
        }
        // 2 s and 500,000,000 ns give 2500.0.
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Testing done_ keeps a finished job from running again before finish() clears job_.
            wake_.wait(lock, [this] { return stopping_ || (job_ && !done_); });
            if (stopping_) return;
            const std::function<void()>* job = job_;
            // Run unlocked, so that finish() can take the mutex and wait meanwhile.
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*job)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            done_ = true;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void()>* job_ = nullptr;
    bool done_ = true;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::optional<std::thread> thread_;  // last: started once the rest is ready
};

PaintHelper& helper() {
    static PaintHelper instance;
    return instance;
}

std::atomic<double> waited_ms{0.0};

}  // namespace

void run_alongside(const std::function<void()>& theirs, const std::function<void()>& mine) {
    PaintHelper& h = helper();
    if (!h.available()) {
        theirs();
        mine();
        return;
    }
    // One caller at a time: the helper takes one job.
    static std::mutex callers;
    // Held until both jobs end, so neither job may call run_alongside() itself: it would wait on
    // its own caller.
    std::lock_guard one_caller(callers);
    h.start(theirs);
    try {
        mine();
    } catch (...) {
        // `theirs` may still be running on what the caller owns: wait for it first.
        try {
            h.finish();
        } catch (...) {
        }
        // The exception from `mine` wins; one from `theirs` was dropped above.
        throw;
    }
    const auto wait_start = std::chrono::steady_clock::now();
    h.finish();
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wait_start).count();
    // Separate load and store lose nothing here, as `callers` is still held and nothing else
    // writes the total.
    waited_ms.store(waited_ms.load() + waited);
}

double helper_cpu_ms() { return helper().cpu_ms(); }

double helper_wait_ms() { return waited_ms.load(); }

}  // namespace vesk_ui::qt
