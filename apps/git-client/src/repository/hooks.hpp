#pragma once
// Runs the repository's hooks as git does: from core.hooksPath or the
// repository's hooks folder, only when the file is executable, in the work
// tree's top folder, with git's arguments and environment. Every run is
// bounded in time and its output is kept (the tail when it is long) so a
// failure can be shown.
#include <git2.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace git_client {

// How long one hook may run before it is stopped. Five minutes unless set.
std::chrono::milliseconds hook_time_limit();
void set_hook_time_limit(std::chrono::milliseconds limit);

struct HookCall {
    std::string name;  // "pre-commit", "pre-push", ...
    std::vector<std::string> args;
    std::string input;  // standard input
    std::vector<std::pair<std::string, std::string>> environment;  // beside this process's own
};

struct HookOutcome {
    enum class Kind { Absent, Passed, Failed };
    Kind kind = Kind::Absent;
    // For a failure: what went wrong and the last lines the hook printed.
    std::string message;

    bool failed() const { return kind == Kind::Failed; }
};

// The folder hooks are taken from; empty when it cannot be worked out.
std::string hooks_directory(git_repository* repo);

// Whether `name` is there and executable, so it would run.
bool hook_present(git_repository* repo, const std::string& name);

HookOutcome run_hook(git_repository* repo, const HookCall& call);

// The last lines of a program's output as a failure shows them: control
// characters and terminal colours taken out, trailing blank lines dropped,
// each line cut to a sane width.
std::string output_tail(std::string_view output);

// The environment git gives the commit hooks: the index file, a no-op
// editor and the author of the commit being made.
std::vector<std::pair<std::string, std::string>> commit_hook_environment(git_repository* repo,
                                                                        const git_signature* author);

}  // namespace git_client
