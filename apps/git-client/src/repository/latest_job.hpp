#pragma once
// Runs slow reads off the interface thread, one at a time, and hands the
// result of the newest request back to the interface thread, which only ever
// polls and never waits.
//
// A request made while a job runs supersedes it: the running job's `cancelled`
// flag is raised (the job checks it between its steps and may return early),
// its result is dropped, and only the newest of the requests made meanwhile
// runs next. So a burst of requests costs at most two runs.
//
//   LatestJob<Result> job("git-load");
//   job.request([path](const std::atomic<bool>& cancelled) { return read(path, cancelled); });
//   // each frame, on the interface thread:
//   if (auto result = job.poll()) apply(std::move(*result));
//   // frames must keep coming while job.busy()
//
// The object joins its thread when destroyed (after raising the flag), so a
// job may safely capture values but must not capture references to state
// that dies before the object.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace git_client {

template <typename T>
class LatestJob {
public:
    using Work = std::function<T(const std::atomic<bool>& cancelled)>;

    // `thread_name` is what tools such as top show (at most 15 bytes are kept).
    explicit LatestJob(std::string thread_name) : name_(std::move(thread_name)) {}
    LatestJob(const LatestJob&) = delete;
    LatestJob& operator=(const LatestJob&) = delete;
    ~LatestJob() { cancel(); }

    // Starts `work`, or queues it behind the running job, which is told to stop.
    void request(Work work) {
        if (!current_) {
            start(std::move(work));
            return;
        }
        current_->cancelled = true;
        next_ = std::move(work);
    }

    // Interface thread: the result of the newest request once it has finished;
    // nothing while it runs. Starts a queued request when the superseded job ends.
    std::optional<T> poll() {
        if (!current_) return std::nullopt;
        {
            std::lock_guard lock(current_->mutex);
            if (!current_->done) return std::nullopt;
        }
        return take_finished();
    }

    // Blocks until the newest request has finished and returns its result
    // (nothing when nothing was requested or the job threw). For tests and
    // for callers without a frame loop.
    std::optional<T> wait() {
        while (current_) {
            {
                std::unique_lock lock(current_->mutex);
                current_->finished.wait(lock, [this] { return current_->done; });
            }
            auto result = take_finished();
            if (!current_) return result;
        }
        return std::nullopt;
    }

    // Stops whatever runs or waits and drops its result; returns once the thread has ended.
    void cancel() {
        next_.reset();
        if (!current_) return;
        current_->cancelled = true;
        if (thread_.joinable()) thread_.join();
        current_.reset();
    }

    // A job runs or is queued.
    bool busy() const { return current_ != nullptr; }

    // Called on the job's thread after each job has finished (to wake a
    // waiting frame loop); set it before the first request.
    void on_finished(std::function<void()> callback) { on_finished_ = std::move(callback); }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<T> result;
        std::atomic<bool> cancelled{false};
    };

    static void run(const std::shared_ptr<Shared>& shared, const Work& work, const std::function<void()>& finished) {
        std::optional<T> result;
        try {
            result.emplace(work(shared->cancelled));
        } catch (...) {
            // A job that throws delivers nothing; the previous state stays.
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            shared->done = true;
            shared->finished.notify_all();
        }
        if (finished) finished();
    }

    void start(Work work) {
        auto shared = std::make_shared<Shared>();
        current_ = shared;
        auto body = [shared, work = std::move(work), name = name_.substr(0, 15), finished = on_finished_] {
            pthread_setname_np(pthread_self(), name.c_str());
            run(shared, work, finished);
        };
        try {
            thread_ = std::thread(body);
        } catch (const std::system_error&) {
            // No thread to be had: do the work here rather than not at all.
            body();
        }
    }

    std::optional<T> take_finished() {
        if (thread_.joinable()) thread_.join();
        std::shared_ptr<Shared> finished = std::move(current_);
        if (next_) {
            Work next = std::move(*next_);
            next_.reset();
            start(std::move(next));
            return std::nullopt;
        }
        if (finished->cancelled) return std::nullopt;
        return std::move(finished->result);
    }

    std::string name_;
    std::thread thread_;
    std::shared_ptr<Shared> current_;
    std::optional<Work> next_;
    std::function<void()> on_finished_;
};

}  // namespace git_client
