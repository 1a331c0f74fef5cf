/*
 * Starts a detached thread for one remote operation and gives it the sending end of a channel,
 * while the slot keeps the receiving end. start_remote checks the request and packs it into a job,
 * spawn_remote_worker creates the thread, and run_remote_operation does the work there and reduces
 * the result to an optional error text. The worker shares no slot state with the interface thread;
 * its outcome travels through the channel.
 */
#include "remote/remote_worker.hpp"

#include <cxxabi.h>
#include <pthread.h>

#include <memory>
#include <system_error>

#include "remote/remote_operations.hpp"
#include "repository/git_handles.hpp"

namespace git_client {
namespace {

struct WorkerStart {
    OutcomeSender sender;
    RemoteJob job;
};

void* worker_main(void* arg) {
    // Ownership is taken first, so the sender is destroyed on each way out of this function,
    // including an exception from the job.
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
    pthread_setname_np(pthread_self(), "git-remote");
    try {
        RemoteOutcome outcome = start->job();
        start->sender.send(std::move(outcome));  // a receiver that has gone away is fine
    } catch (abi::__forced_unwind&) {
        // glibc carries out thread cancellation and pthread_exit as a forced unwind. Swallowing it
        // in the catch-all below would abort the process, so it has to be rethrown.
        throw;
    } catch (...) {
        // The worker dies without a message; dropping the sender tells the
        // interface thread so.
    }
    return nullptr;
}

}  // namespace

Expected<void, std::string> spawn_remote_worker(RemoteSlot& slot, RemoteJob job,
                                                std::optional<LifecycleTokenBytes> lifecycle,
                                                std::optional<std::string>& status_message) {
    // Never replace the channel of an operation that is still running.
    if (slot.in_flight()) return unexpected(std::string(kRemoteBusyEnglish));
    OutcomeChannel channel = make_outcome_channel();
    auto start = std::make_unique<WorkerStart>(WorkerStart{std::move(channel.sender), std::move(job)});

    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return unexpected(std::system_category().message(rc));
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // Once this succeeds the worker may already have run and deleted the WorkerStart, so start may
    // only be released afterwards, not dereferenced. On failure start still owns the job and
    // sender and frees them.
    int rc = pthread_create(&thread, &attr, worker_main, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return unexpected(std::system_category().message(rc));
    start.release();  // the thread owns it now

    status_message.reset();
    // Setting the receiver is what marks the slot as in flight. It is done only after the thread
    // exists, so the earlier failure returns leave the slot untouched.
    slot.receiver.emplace(std::move(channel.receiver));
    slot.pending.reset();
    slot.lifecycle = lifecycle.has_value();
    slot.token = lifecycle.value_or(LifecycleTokenBytes{});
    slot.running_reported = false;
    return {};
}

Expected<void, std::string> start_remote(RemoteSlot& slot, const std::optional<std::string>& repository_path,
                                         RemoteKind kind, std::optional<std::string> remote,
                                         std::optional<LifecycleTokenBytes> lifecycle, const RemoteTexts& texts,
                                         std::optional<std::string>& status_message) {
    if (slot.in_flight()) return unexpected(texts.busy.value_or(kRemoteBusyEnglish));
    if (!repository_path) return unexpected(std::string("remote operation requires a repository"));
    // The job captures its own copies of the path and remote name, because the thread outlives
    // this call and the caller's strings.
    RemoteJob job = [path = *repository_path, kind, remote = std::move(remote)] {
        return run_remote_operation(path, kind, remote);
    };
    return spawn_remote_worker(slot, std::move(job), lifecycle, status_message);
}

RemoteOutcome run_remote_operation(const std::string& repository_path, RemoteKind kind,
                                   const std::optional<std::string>& remote) {
    // Keeps libgit2 initialised while this thread uses it, even if the
    // application shuts its own use down meanwhile.
    Libgit2Guard libgit2;
    std::optional<RemoteError> error;
    switch (kind) {
        case RemoteKind::Fetch:
            if (auto r = fetch(repository_path, remote); !r) error = std::move(r.error());
            break;
        case RemoteKind::Pull:
            if (auto r = pull(repository_path, remote); !r) error = std::move(r.error());
            break;
        case RemoteKind::Push:
            if (auto r = push(repository_path, remote); !r) error = std::move(r.error());
            break;
    }
    if (error) return error->render();
    return std::nullopt;
}

}  // namespace git_client
