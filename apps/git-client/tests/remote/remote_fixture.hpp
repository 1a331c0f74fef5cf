#pragma once
// Repositories for remote tests: a bare "remote" with one commit on main, a
// working clone of it, and a second clone that plays another user pushing.
// Plus helpers that drive the worker the way the application does.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "remote/remote_worker.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

namespace remote_test {

struct RemoteRepos {
    test_support::TempDir dir{"gc-remote"};
    std::filesystem::path bare = dir / "remote.git";
    std::filesystem::path work = dir / "work";
    std::filesystem::path other = dir / "other";

    RemoteRepos();
    // Commits a file in `other` and pushes it to the bare remote with git.
    std::string advance_remote(const std::string& file, const std::string& content);
};

// The application's side of the worker: a slot and a status line.
struct AppSide {
    git_client::RemoteSlot slot;
    std::optional<std::string> status_message;
    git_client::RemoteTexts texts;
    int reloads = 0;

    void poll();
    // Polls until the worker's result has arrived or the deadline passes;
    // false on timeout.
    bool await_result(std::chrono::seconds deadline = std::chrono::seconds(60));
};

// Starts `kind` through the worker and waits for its result: the text that
// ends up in the status line (absent on success).
std::optional<std::string> run_remote(const std::filesystem::path& repo, git_client::RemoteKind kind,
                                      std::optional<std::string> remote = std::nullopt);

// Threads of this process named "git-remote".
int count_remote_threads();
// Waits (with a deadline) until exactly `n` such threads exist.
bool await_remote_threads(int n);

// Blocks whoever reads `path` (a named pipe put in place of a file the
// remote's repository reads) until release() or destruction.
class ReadGate {
public:
    explicit ReadGate(std::filesystem::path path);
    ~ReadGate();
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;
    // Lets the blocked reader continue with an empty file.
    void release();

private:
    std::filesystem::path path_;
    bool released_ = false;
};

}  // namespace remote_test
