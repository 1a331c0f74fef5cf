#pragma once
// A repository change that may run the repository's hooks or a signing
// program (a commit, a checkout) runs on a worker thread, so that a slow hook
// never freezes the window. One runs at a time and every other change is
// refused meanwhile. The worker hands back a conclusion that the interface
// thread applies: the application's state is only ever touched there.
#include <functional>
#include <optional>
#include <string>

#include "remote/remote_slot.hpp"
#include "repository/latest_job.hpp"

namespace git_client {

class GitClientApp;

// Applies a finished change to the application; answers whether the change was made.
using LocalConclusion = std::function<bool(GitClientApp&)>;
// The worker's part: does the change and answers how to conclude it.
using LocalChange = std::function<LocalConclusion()>;

// What the status line says while a change runs, and the refusal of other changes meanwhile.
struct LocalWorkTexts {
    std::string running;
    std::string busy;
};

// The commit's texts; the time limit of hooks and signing is part of them.
LocalWorkTexts commit_work_texts();
LocalWorkTexts checkout_work_texts(const std::string& name);

// Shown when the worker ended without an answer.
inline constexpr const char* kLocalWorkStoppedText =
    "The change stopped unexpectedly. Check the repository state before retrying.";

struct LocalWork {
    LocalWork();

    LatestJob<LocalConclusion> job{"git-local"};
    LocalWorkTexts texts;
    // Set when the change was started through lifecycle-aware dispatch.
    std::optional<LifecycleTokenBytes> token;
    bool running_reported = false;
    // A lifecycle-aware change that has concluded, until its status is
    // collected: the failure text, or nothing on success.
    std::optional<std::optional<std::string>> finished;
};

}  // namespace git_client
