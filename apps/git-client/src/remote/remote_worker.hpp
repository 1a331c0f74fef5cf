#pragma once
// Runs one remote operation at a time on a detached worker thread named
// "git-remote" and takes its single result up on the interface thread.
//
// The application object owns a RemoteSlot and its status message and wraps
// these functions thinly, looking the three texts up in its localisation
// manager (a failed lookup passed as absent):
//
//   Expected<void, std::string> GitClientApp::start_remote(kind, remote, lifecycle)
//       { return git_client::start_remote(remote_, repository_path, kind, remote,
//                                         lifecycle, texts(), status_message); }
//   void poll_remote()             -> git_client::poll_remote(remote_, texts(), status_message,
//                                                              [this] { refresh(); });
//   remote_operation_status(token) -> git_client::remote_operation_status(remote_, token, ...same...);
//   bool remote_busy_guard()       -> git_client::remote_busy_guard(remote_, texts(), status_message);
//   needs more frames              -> ... || git_client::needs_frames(remote_);
//
// Everything here runs on the interface thread and never waits for the worker.
#include <functional>
#include <optional>
#include <string>

#include "remote/remote_slot.hpp"
#include "repository/expected.hpp"

namespace git_client {

// Starts `kind` for the repository at `repository_path` (absent: no real
// repository is open). `remote` names the remote, absent for the default
// choice; `lifecycle` is the framework's token when the operation was
// dispatched with a lifecycle context. On success the status message is
// cleared; a refusal is returned for immediate display and changes nothing.
Expected<void, std::string> start_remote(RemoteSlot& slot, const std::optional<std::string>& repository_path,
                                         RemoteKind kind, std::optional<std::string> remote,
                                         std::optional<LifecycleTokenBytes> lifecycle, const RemoteTexts& texts,
                                         std::optional<std::string>& status_message);

// The body a worker thread runs; it returns the single message to send.
// An exception escaping it ends the thread without a message.
using RemoteJob = std::function<RemoteOutcome()>;

// Spawns the worker thread for `job` into an idle slot (start_remote's
// second half, after the busy and repository checks). Fails with the
// operating system's text when no thread can be created; the slot stays idle.
Expected<void, std::string> spawn_remote_worker(RemoteSlot& slot, RemoteJob job,
                                                std::optional<LifecycleTokenBytes> lifecycle,
                                                std::optional<std::string>& status_message);

// Once per frame: takes the worker's result when it has arrived, puts it into
// the status message (success clears it) and calls `reload_snapshot`.
void poll_remote(RemoteSlot& slot, const RemoteTexts& texts, std::optional<std::string>& status_message,
                 const std::function<void()>& reload_snapshot);

// For operations started with `token`: Running once while the result is
// outstanding, then Failed or Succeeded once; otherwise nothing.
std::optional<RemoteOperationStatus> remote_operation_status(RemoteSlot& slot, const LifecycleTokenBytes& token,
                                                             const RemoteTexts& texts,
                                                             std::optional<std::string>& status_message,
                                                             const std::function<void()>& reload_snapshot);

// True while a remote operation is in flight; the status message then
// becomes the busy text. Local operations call this first and stop on true.
bool remote_busy_guard(const RemoteSlot& slot, const RemoteTexts& texts, std::optional<std::string>& status_message);

// True while an operation is in flight and its result has not arrived, so
// that frames keep coming and the poll keeps running without input.
bool needs_frames(const RemoteSlot& slot);

// The worker body: runs the operation on this thread and renders its error.
RemoteOutcome run_remote_operation(const std::string& repository_path, RemoteKind kind,
                                   const std::optional<std::string>& remote);

}  // namespace git_client
