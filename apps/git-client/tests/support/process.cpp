/*
 * Runs a program with a pipe on each standard stream and serves all three from one poll loop on
 * the calling thread. The child's environment is merged in the parent before the spawn. The loop
 * ends once both outputs have closed and the input is delivered or dropped, and only then is the
 * child reaped for its exit code. A program that cannot be started throws, while a nonzero exit is
 * returned to the caller.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {
namespace {

// The map keeps one entry per name, so an option replaces the inherited value instead of standing
// beside it. With A=1 inherited, "2" gives A=2 and nullopt removes A.
std::vector<std::string> merged_environment(const ProcessOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // Splits at the first '=', so values may contain more of them.
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : options.env) {
        if (value) env[key] = *value;
        else env.erase(key);
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // Applies in the child only; the test process keeps its own working directory.
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto env_strings = merged_environment(options);
    std::vector<char*> envp;
    // Points into env_strings, which must stay unchanged until the spawn returns.
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept these ends, reading the outputs would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }

    // Feed stdin and drain both outputs together so no pipe fills up.
    signal(SIGPIPE, SIG_IGN);
    ProcessResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    // Closing at once gives the child an immediate end of input.
    if (options.input.empty()) { close(in_fd); in_fd = -1; }
    int open_outputs = 2;
    char buf[65536];
    while (open_outputs > 0 || in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        // An index of -1 marks a stream that is already closed and so not polled in this round.
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (out_pipe[0] >= 0) { fds[n] = {out_pipe[0], POLLIN, 0}; idx_out = n++; }
        if (err_pipe[0] >= 0) { fds[n] = {err_pipe[0], POLLIN, 0}; idx_err = n++; }
        if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; idx_in = n++; }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [&](int idx, int& fd, std::string& sink) {
            // A closed pipe without data may report only POLLHUP, so that must also lead to a
            // read; the read returning 0 is what closes the stream.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) sink.append(buf, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR) { close(fd); fd = -1; --open_outputs; }
        };
        drain(idx_out, out_pipe[0], result.out);
        drain(idx_err, err_pipe[0], result.err);
        if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_fd, options.input.data() + written, options.input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // A child may exit or close its input early. The rest is then counted as written, so
            // that the next line closes the pipe and the loop can end.
            if (put < 0 && errno != EINTR && errno != EAGAIN) written = options.input.size();
            if (written >= options.input.size()) { close(in_fd); in_fd = -1; }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace test_support
