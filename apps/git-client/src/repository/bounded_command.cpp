/*
 * Runs a program with input from memory, collects its output within a size limit and gives up at a
 * deadline. run connects pipes to the child, then one poll loop feeds input and reads output until
 * the streams close, and after that waits for the exit. Early returns rely on destructors: Fd
 * closes the descriptors, and Child kills and reaps the process. The child leads its own process
 * group so that the kill also reaches descendants that stayed in it.
 */
#include "repository/bounded_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace git_client::bounded_command {
namespace {

// Owns one descriptor, with -1 for none. Moving empties the source, so a descriptor is closed by
// one owner only.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept { reset(o.release()); return *this; }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset(int fd = -1) { if (fd_ >= 0) ::close(fd_); fd_ = fd; }
    explicit operator bool() const { return fd_ >= 0; }
private:
    int fd_ = -1;
};

// ok records whether the init call worked, because destroying an uninitialised object is
// undefined. SpawnAttr follows the same pattern.
struct SpawnActions {
    posix_spawn_file_actions_t a;
    bool ok = false;
    SpawnActions() { ok = posix_spawn_file_actions_init(&a) == 0; }
    ~SpawnActions() { if (ok) posix_spawn_file_actions_destroy(&a); }
};

struct SpawnAttr {
    posix_spawnattr_t a;
    bool ok = false;
    SpawnAttr() { ok = posix_spawnattr_init(&a) == 0; }
    ~SpawnAttr() { if (ok) posix_spawnattr_destroy(&a); }
};

// Writing to a pipe whose reader has gone raises SIGPIPE; keep it away from
// the process while this thread feeds the child, and swallow a pending one.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        // Remembers a SIGPIPE that was pending beforehand, so the destructor does not swallow a
        // signal this thread's writes did not cause.
        sigpending(&pending_before_);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SigpipeBlock() {
        if (!sigismember(&pending_before_, SIGPIPE)) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            const timespec zero{0, 0};
            // The zero timeout takes what is pending without waiting. This has to come before the
            // old mask is restored, since unblocking would deliver the signal.
            while (sigtimedwait(&set, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
private:
    sigset_t old_;
    sigset_t pending_before_;
};

// Owns the running child: kills its process group and reaps it unless it
// was already reaped.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        // After a reap pid_ is -1, and kill with -1 would signal every process this user may
        // signal, so the test is essential.
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            int status;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    pid_t pid() const { return pid_; }
    // Non-blocking reap; returns the wait status once the child has ended.
    std::optional<int> try_reap() {
        int status = 0;
        pid_t r;
        do { r = ::waitpid(pid_, &status, WNOHANG); } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            // Grandchildren left in the group are not ours to keep.
            ::kill(-pid_, SIGKILL);
            // The kernel may reuse a reaped pid, so it is forgotten here and the destructor does
            // nothing.
            pid_ = -1;
            return status;
        }
        return std::nullopt;
    }
private:
    pid_t pid_;
};

// Time left as a poll timeout. The extra millisecond makes up for truncation, so poll does not
// wake just short of the deadline: 250.6 ms gives 251. Five seconds gives 1000 and the loop comes
// round again; under one full millisecond gives 0.
int ms_until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 1000 ? 1000 : int(left.count()) + 1;
}

// This process's environment with `changes` set on top.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto key = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Inherited entries that are about to be set are dropped, so a name does not appear twice:
        // FOO=1 with the change FOO to 2 leaves only FOO=2.
        for (const auto& [name, value] : changes) replaced = replaced || name == key;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
    return env;
}

// Appends a chunk to a collected stream; false when the limit is crossed
// and the tail is not to be kept.
bool collect(std::string& into, const char* data, std::size_t size, std::size_t limit, bool keep_tail,
             bool& clipped) {
    if (into.size() + size <= limit) {
        into.append(data, size);
        return true;
    }
    if (!keep_tail) return false;
    // With a limit of 10, 8 bytes held and a chunk of 5, the text grows to 13 and loses its first
    // 3 bytes.
    into.append(data, size);
    into.erase(0, into.size() - limit);
    clipped = true;
    return true;
}

}  // namespace

Expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                            std::string_view input, std::size_t output_limit,
                            std::chrono::steady_clock::time_point deadline) {
    return run(program, args, input, output_limit, deadline, Options{});
}

Expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                            std::string_view input, std::size_t output_limit,
                            std::chrono::steady_clock::time_point deadline, const Options& options) {
    auto fail = [](Failure f) { return unexpected(Error{f}); };
    int in_pipe[2], out_pipe[2], err_pipe[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other programs the process starts, where a stray write
    // end would hold back end of file. The copies dup2 makes in the child do not carry the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return fail(Failure::SpawnFailed);
    Fd in_read(in_pipe[0]), in_write(in_pipe[1]);
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail(Failure::SpawnFailed);
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    const bool capture_err = options.error_stream == ErrorStream::Capture;
    if (capture_err && pipe2(err_pipe, O_CLOEXEC) != 0) return fail(Failure::SpawnFailed);
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    SpawnActions actions;
    SpawnAttr attr;
    if (!actions.ok || !attr.ok) return fail(Failure::SpawnFailed);
    posix_spawn_file_actions_adddup2(&actions.a, in_read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions.a, out_write.get(), 1);
    switch (options.error_stream) {
        case ErrorStream::Discard:
            posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);
            break;
        case ErrorStream::Capture:
            posix_spawn_file_actions_adddup2(&actions.a, err_write.get(), 2);
            break;
        case ErrorStream::JoinOutput:
            // Both streams share one pipe, so they arrive interleaved in result.out and count
            // against a single limit.
            posix_spawn_file_actions_adddup2(&actions.a, out_write.get(), 2);
            break;
    }
    if (!options.working_directory.empty() &&
        posix_spawn_file_actions_addchdir_np(&actions.a, options.working_directory.c_str()) != 0)
        return fail(Failure::SpawnFailed);
    // Blocked and ignored signals survive exec, so the child gets an empty mask and the default
    // SIGPIPE action. Process group 0 means a new group whose id is the child's pid, which Child's
    // kill of -pid_ depends on. Each setting takes effect only through its flag below.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr.a, &none);
    posix_spawnattr_setsigdefault(&attr.a, &defaults);
    posix_spawnattr_setpgroup(&attr.a, 0);
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // env_text owns the strings that envp points into, so it must stay alive and unchanged until
    // the spawn. An empty envp means no changes, and the child gets this process's environment.
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    if (!options.environment.empty()) {
        env_text = child_environment(options.environment);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions.a, &attr.a, argv.data(),
                                envp.empty() ? environ : envp.data());
    if (rc != 0) return fail(rc == ENOENT ? Failure::NotInstalled : Failure::SpawnFailed);
    Child child(pid);
    // The parent's copies of the child's ends must go: while out_write stayed open here, out_read
    // would never reach end of file.
    in_read.reset();
    out_write.reset();
    err_write.reset();

    // A pidfd turns readable when the process ends, which lets poll wait for the exit. If the call
    // fails, the Fd is simply empty.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Non-blocking ends keep a full or empty pipe from stalling the loop past the deadline.
    if (fcntl(in_write.get(), F_SETFL, O_NONBLOCK) != 0 || fcntl(out_read.get(), F_SETFL, O_NONBLOCK) != 0 ||
        (err_read && fcntl(err_read.get(), F_SETFL, O_NONBLOCK) != 0))
        return fail(Failure::IoError);

    SigpipeBlock no_sigpipe;
    // With nothing to send, closing at once gives the child end of file on its standard input.
    if (input.empty()) in_write.reset();
    std::size_t written = 0;
    Output result;
    bool err_clipped = false;
    bool io_failed = false;
    std::optional<int> status;
    char buf[16384];
    for (;;) {
        const bool reading = out_read || err_read;
        // The exit is looked for only after the output streams have closed, so no output is lost.
        // This comes before the deadline test, so a child that has already ended is not reported
        // as timed out.
        if (!reading && !status) status = child.try_reap();
        if (!reading && status) break;
        if (std::chrono::steady_clock::now() >= deadline) return fail(Failure::TimedOut);

        pollfd fds[4];
        nfds_t n = 0;
        // Positions in fds shift as streams close; -1 marks a stream that is not polled in this
        // round.
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_read) { out_i = int(n); fds[n++] = {out_read.get(), POLLIN, 0}; }
        if (err_read) { err_i = int(n); fds[n++] = {err_read.get(), POLLIN, 0}; }
        if (in_write) { in_i = int(n); fds[n++] = {in_write.get(), POLLOUT, 0}; }
        if (!reading && pidfd) fds[n++] = {pidfd.get(), POLLIN, 0};
        // Without a pidfd, waiting for the exit falls back to short polls.
        const int wait_ms = (!reading && !pidfd) ? std::min(ms_until(deadline), 10) : ms_until(deadline);
        const int pr = ::poll(fds, n, wait_ms);
        if (pr < 0) {
            if (errno == EINTR) continue;
            return fail(Failure::IoError);
        }
        // Any event bit counts, not just POLLOUT, because a vanished reader shows up as an error
        // bit and the write then reports it. The same holds for hang-ups in drain.
        if (in_i >= 0 && fds[in_i].revents) {
            const ssize_t w = ::write(in_write.get(), input.data() + written, input.size() - written);
            if (w > 0) {
                written += std::size_t(w);
                if (written == input.size()) in_write.reset();
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                // The child does not read its input; that is its business.
                in_write.reset();
            }
        }
        auto drain = [&](int index, Fd& fd, std::string& into, bool& clipped) -> bool {
            if (index < 0 || !fds[index].revents) return true;
            // One read of at most 16384 bytes per round lets both streams and the input take
            // turns, with the deadline checked in between.
            const ssize_t r = ::read(fd.get(), buf, sizeof buf);
            if (r > 0) return collect(into, buf, std::size_t(r), output_limit, options.keep_tail, clipped);
            if (r == 0) {
                fd.reset();
                // From here the loop only waits for the exit, so unsent input is dropped; a child
                // still waiting for end of file on its input could otherwise hang until the
                // deadline.
                if (!out_read && !err_read) in_write.reset();
            } else if (errno != EAGAIN && errno != EINTR) {
                // A false return already stands for too much output, so a read error is passed
                // through its own flag.
                io_failed = true;
            }
            return true;
        };
        if (!drain(out_i, out_read, result.out, result.out_clipped) ||
            !drain(err_i, err_read, result.err, err_clipped))
            return fail(Failure::OutputTooLarge);
        if (io_failed) return fail(Failure::IoError);
    }
    // A child ended by a signal has no exit code and is reported as -1.
    result.exit_status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

}  // namespace git_client::bounded_command
