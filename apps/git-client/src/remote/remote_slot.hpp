#pragma once
// The state of the remote operation the application has in flight, and the
// small vocabulary around it. Touched only on the interface thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "remote/outcome_channel.hpp"

namespace git_client {

enum class RemoteKind : std::uint8_t { Fetch = 0, Pull = 1, Push = 2 };

// The framework's lifecycle token: 16 opaque bytes, compared bytewise.
using LifecycleTokenBytes = std::array<std::uint8_t, 16>;

// The three localised texts, looked up by the application with its
// localisation manager; a failed lookup is passed as absent.
struct RemoteTexts {
    std::optional<std::string> running;         // "git-remote-running"
    std::optional<std::string> busy;            // "git-remote-busy"
    std::optional<std::string> worker_stopped;  // "git-remote-worker-stopped"
};

// The en-US texts, used where a lookup failed but a text must be shown.
inline constexpr const char* kRemoteRunningEnglish = "Working with remote…";
inline constexpr const char* kRemoteBusyEnglish = "Wait for the current remote operation to finish.";
inline constexpr const char* kRemoteWorkerStoppedEnglish =
    "The remote worker stopped unexpectedly. Check repository state before retrying.";

// The refusal for a remote operation dispatched without a lifecycle context.
inline constexpr const char* kRemoteNeedsLifecycleText =
    "remote operations require lifecycle-aware action dispatch";

struct RemoteSlot {
    // Present while an operation is in flight (including a lifecycle-aware
    // result that the framework has not collected yet).
    std::optional<OutcomeReceiver> receiver;
    // Absent until the worker's result has been received.
    std::optional<RemoteOutcome> pending;
    bool lifecycle = false;
    LifecycleTokenBytes token{};
    bool running_reported = false;

    bool in_flight() const { return receiver.has_value(); }
};

// What remote_operation_status reports to the framework.
struct RemoteOperationStatus {
    enum class Kind { Running, Failed, Succeeded };
    Kind kind = Kind::Running;
    std::string code;     // "git.remote" or "git.remote_failed"; empty for Succeeded
    std::string message;  // empty for Succeeded
};

}  // namespace git_client
