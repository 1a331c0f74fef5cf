/*
 * Finds a repository's hook program, runs it under a time limit and turns the result into a
 * HookOutcome whose message can be shown to the user. run_hook looks the program up, points its
 * git commands at this repository, and on failure passes the collected output through output_tail,
 * which keeps a few cleaned-up last lines. The time limit is one value for the whole process.
 * commit_hook_environment separately builds the variables that describe the index, the editor and
 * the author.
 */
#include "repository/hooks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "repository/bounded_command.hpp"
#include "repository/git_handles.hpp"

namespace git_client {
namespace {

// Five minutes unless set_hook_time_limit changes it. Atomic, because it may be changed on one
// thread while another starts a hook.
std::atomic<long long> time_limit_ms{5 * 60 * 1000};

// Enough of a hook's output to show its last lines; the rest is dropped as it arrives.
constexpr std::size_t kKeptOutput = 64 * 1024;
constexpr std::size_t kShownLines = 12;
constexpr std::size_t kShownLineWidth = 200;

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Where hooks run: the work tree's top folder, or the git folder of a bare repository.
std::string hook_working_directory(git_repository* repo) {
    const char* workdir = git_repository_workdir(repo);
    return workdir ? std::string(workdir) : std::string(git_repository_path(repo));
}

// Terminal colour codes and other control characters would show as noise.
std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            // Skips the "[" and then everything up to the final byte, which lies between "@" and
            // "~". For ESC "[31mred" the scan stops on "m" and the loop's own step moves on to
            // "r". A sequence cut off by the end of the text swallows the rest.
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            continue;
        }
        if (c == '\r') continue;
        // `c` is unsigned, so the bytes of UTF-8 characters, 0x80 and above, pass this test and
        // are kept.
        if (c < 0x20 && c != '\n' && c != '\t') continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

HookOutcome failure(const std::string& what, std::string_view output) {
    HookOutcome outcome;
    outcome.kind = HookOutcome::Kind::Failed;
    outcome.message = what;
    const std::string tail = output_tail(output);
    if (!tail.empty()) outcome.message += ":\n" + tail;
    return outcome;
}

}  // namespace

// The last lines of the output, without trailing blank lines, each cut to a sane width.
std::string output_tail(std::string_view output) {
    // Control codes go first: a colour reset after the last newline would otherwise stop the
    // trimming of blank lines below.
    std::string text = printable(output);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    std::vector<std::string> lines;
    std::size_t end = text.size();
    // Walks backwards from the end, so long output costs no more than its last lines. For "a\nb"
    // it takes "b", sets `end` to the newline's index 1, then takes "a". The test for `end` above
    // 0 keeps `end - 1` from wrapping around.
    while (end > 0 && lines.size() < kShownLines) {
        const std::size_t nl = text.rfind('\n', end - 1);
        const std::size_t begin = nl == std::string::npos ? 0 : nl + 1;
        std::string line = text.substr(begin, end - begin);
        if (line.size() > kShownLineWidth) line = line.substr(0, kShownLineWidth) + "\u2026";
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        end = nl;
    }
    std::string shown;
    // The lines were collected last to first; reading them in reverse restores the printed order.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!shown.empty()) shown += '\n';
        shown += *it;
    }
    return shown;
}

std::chrono::milliseconds hook_time_limit() { return std::chrono::milliseconds(time_limit_ms.load()); }

void set_hook_time_limit(std::chrono::milliseconds limit) { time_limit_ms.store(limit.count()); }

std::string hooks_directory(git_repository* repo) {
    GitPtr<git_config> config;
    if (git_repository_config_snapshot(out_ptr(config), repo) == 0) {
        GitBuf configured;
        // An empty core.hooksPath counts as not set and falls through to the default folder.
        if (git_config_get_path(&configured.buf, config.get(), "core.hooksPath") == 0 && configured.buf.ptr &&
            configured.buf.ptr[0] != '\0') {
            const std::string path(configured.buf.ptr);
            // Like git, a relative path is taken from where hooks run.
            if (path.front() == '/') return path;
            return join_path(hook_working_directory(repo), path);
        }
    }
    // The common folder is shared by linked work trees, so they all find the same default hooks.
    const char* common = git_repository_commondir(repo);
    return common ? join_path(common, "hooks") : std::string();
}

bool hook_present(git_repository* repo, const std::string& name) {
    const std::string folder = hooks_directory(repo);
    if (folder.empty()) return false;
    const std::string program = join_path(folder, name);
    struct stat info;
    // The regular-file test is needed because folders usually carry the execute bit too. stat
    // follows symbolic links, so a link to an executable script counts as a hook.
    return ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(program.c_str(), X_OK) == 0;
}

HookOutcome run_hook(git_repository* repo, const HookCall& call) {
    // A hook that is absent or not executable starts nothing and gives a default HookOutcome.
    if (!hook_present(repo, call.name)) return {};
    const std::string program = join_path(hooks_directory(repo), call.name);

    bounded_command::Options options;
    options.working_directory = hook_working_directory(repo);
    options.environment = call.environment;
    // GIT_DIR or GIT_WORK_TREE inherited from whoever started the program name
    // some repository, not necessarily the one opened; the hook's git commands
    // are pointed at this one, as git points them at the repository it runs in.
    if (std::getenv("GIT_DIR") != nullptr || std::getenv("GIT_WORK_TREE") != nullptr) {
        options.environment.emplace_back("GIT_DIR", git_repository_path(repo));
        // A bare repository has no work tree, so only GIT_DIR is added for it.
        if (const char* workdir = git_repository_workdir(repo)) options.environment.emplace_back("GIT_WORK_TREE", workdir);
    }
    // Hooks often explain a refusal on standard error; joined to standard output, it lands in
    // `ran->out`, which the failure messages below quote.
    options.error_stream = bounded_command::ErrorStream::JoinOutput;
    options.keep_tail = true;
    // Read once, so the deadline and the timeout message agree even if the limit is changed while
    // the hook runs.
    const auto limit = hook_time_limit();
    auto ran = bounded_command::run(program, call.args, call.input, kKeptOutput,
                                    std::chrono::steady_clock::now() + limit, options);
    if (!ran) {
        switch (ran.error().kind) {
            case bounded_command::Failure::TimedOut: {
                const auto seconds = std::chrono::duration<double>(limit).count();
                char text[64];
                // "%g" drops needless zeros: 300000 ms prints as 300 and 1500 ms as 1.5.
                std::snprintf(text, sizeof text, "%g", seconds);
                return failure("the " + call.name + " hook did not finish within " + text +
                                   " seconds and was stopped",
                               {});
            }
            case bounded_command::Failure::NotInstalled:
            case bounded_command::Failure::SpawnFailed:
                return failure("the " + call.name + " hook could not be started (" + program + ")", {});
            case bounded_command::Failure::OutputTooLarge:
            case bounded_command::Failure::IoError:
                return failure("the " + call.name + " hook's output could not be read", {});
        }
    }
    if (ran->exit_status == 0) return HookOutcome{HookOutcome::Kind::Passed, {}};
    // A negative status is no exit code of the hook's own, so it is reported as killed and tested
    // before the general failure.
    if (ran->exit_status < 0) return failure("the " + call.name + " hook was killed", ran->out);
    return failure("the " + call.name + " hook failed (exit status " + std::to_string(ran->exit_status) + ")",
                   ran->out);
}

std::vector<std::pair<std::string, std::string>> commit_hook_environment(git_repository* repo,
                                                                        const git_signature* author) {
    std::vector<std::pair<std::string, std::string>> env;
    GitPtr<git_index> index;
    // Without a readable index, or for one with no file behind it, GIT_INDEX_FILE is left out and
    // the rest is still built.
    if (git_repository_index(out_ptr(index), repo) == 0) {
        if (const char* path = git_index_path(index.get())) env.emplace_back("GIT_INDEX_FILE", path);
    }
    // ":" is the shell's do-nothing command, so a git command in the hook that would open an
    // editor carries on instead of waiting for input.
    env.emplace_back("GIT_EDITOR", ":");
    if (author) {
        env.emplace_back("GIT_AUTHOR_NAME", author->name ? author->name : "");
        env.emplace_back("GIT_AUTHOR_EMAIL", author->email ? author->email : "");
        const int offset = author->when.offset;
        char date[64];
        // The offset is in minutes and its sign is written apart from the digits: -330 gives
        // "-0530". Dividing the signed value would lose the minus for offsets under an hour, as
        // -30 / 60 is 0.
        std::snprintf(date, sizeof date, "@%lld %c%02d%02d", static_cast<long long>(author->when.time),
                      offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
        env.emplace_back("GIT_AUTHOR_DATE", date);
    }
    return env;
}

}  // namespace git_client
