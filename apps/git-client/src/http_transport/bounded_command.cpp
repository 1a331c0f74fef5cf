/*
 * Starts a child through posix_spawnp with pipes on its standard input and output, then drives
 * both pipes from one poll loop. Descriptors, spawn settings, the child and the signal mask are
 * held by small scope-bound objects, so an early return from the loop undoes them. The loop feeds
 * input and gathers output until the output pipe reaches end of file, and only then waits for the
 * exit status. The deadline is tested on every turn of the loop.
 */
#include "http_transport/bounded_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

extern char** environ;

namespace git_client::bounded_command {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    // o gives up its descriptor before reset runs, so moving an Fd onto itself keeps the
    // descriptor open.
    Fd& operator=(Fd&& o) noexcept { reset(o.release()); return *this; }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset(int fd = -1) { if (fd_ >= 0) ::close(fd_); fd_ = fd; }
    explicit operator bool() const { return fd_ >= 0; }
private:
    int fd_ = -1;
};

// ok remembers whether init succeeded, because destroying an object that was never initialised is
// undefined.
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
        // Recorded before blocking, so the destructor can tell a SIGPIPE that was already pending
        // from one raised by the writes here.
        sigpending(&pending_before_);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SigpipeBlock() {
        if (!sigismember(&pending_before_, SIGPIPE)) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            const timespec zero{0, 0};
            // The zero timeout makes this a poll that returns at once when nothing is pending. It
            // has to come before the old mask returns, or a leftover SIGPIPE would be delivered at
            // that moment.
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
        // try_reap sets pid_ to -1 after reaping. Without this test the negated value would be 1
        // and the signal would go to process 1.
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
            // The number may be reused once the child is reaped, so it is forgotten here and the
            // destructor does nothing.
            pid_ = -1;
            return status;
        }
        return std::nullopt;
    }
private:
    pid_t pid_;
};

// Gives poll a wait of at most about a second. The cast drops the fraction, so 250.7 ms left
// becomes 250 and then 251, which makes poll wake just after the deadline rather than just before
// it. A passed deadline gives 0, never a negative value, which poll would take as no limit.
int ms_until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 1000 ? 1000 : int(left.count()) + 1;
}

}  // namespace

Expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                            std::string_view input, std::size_t output_limit,
                            std::chrono::steady_clock::time_point deadline) {
    auto fail = [](Failure f) { return unexpected(Error{f}); };
    int in_pipe[2], out_pipe[2];
    // O_CLOEXEC keeps these ends out of the new program; the dup2 actions below make the copies it
    // does inherit.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return fail(Failure::SpawnFailed);
    Fd in_read(in_pipe[0]), in_write(in_pipe[1]);
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail(Failure::SpawnFailed);
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);

    SpawnActions actions;
    SpawnAttr attr;
    if (!actions.ok || !attr.ok) return fail(Failure::SpawnFailed);
    posix_spawn_file_actions_adddup2(&actions.a, in_read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions.a, out_write.get(), 1);
    posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with no signals blocked and with default SIGPIPE handling, whatever this
    // thread or process has set.
    posix_spawnattr_setsigmask(&attr.a, &none);
    posix_spawnattr_setsigdefault(&attr.a, &defaults);
    // Group 0 makes the child leader of a new group whose id equals its pid, which is what the
    // kill(-pid_) calls in Child rely on.
    posix_spawnattr_setpgroup(&attr.a, 0);
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Holds pointers into program and args without copying, so those strings must stay unchanged
    // until the spawn returns. The list ends with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions.a, &attr.a, argv.data(), environ);
    if (rc != 0) return fail(rc == ENOENT ? Failure::NotInstalled : Failure::SpawnFailed);
    Child child(pid);
    // The parent must drop its copies of the child's ends. While it held out_write, reading
    // out_read would never reach end of file.
    in_read.reset();
    out_write.reset();

    // A pidfd becomes readable when the process ends, so poll can wait for the exit. If the call
    // fails, the -1 leaves this Fd empty.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // With blocking ends, a large write could stall here while the child stalls on its own full
    // output pipe, and the deadline would not be tested.
    if (fcntl(in_write.get(), F_SETFL, O_NONBLOCK) != 0 || fcntl(out_read.get(), F_SETFL, O_NONBLOCK) != 0)
        return fail(Failure::IoError);

    SigpipeBlock no_sigpipe;
    // Closing at once gives the child end of file on its standard input.
    if (input.empty()) in_write.reset();
    std::size_t written = 0;
    Output result;
    std::optional<int> status;
    char buf[16384];
    for (;;) {
        // The status is asked for only after output has ended, so output written just before the
        // exit is still collected. A grandchild that keeps the pipe open prolongs the run up to
        // the deadline.
        if (!out_read && !status) status = child.try_reap();
        if (!out_read && status) break;
        if (std::chrono::steady_clock::now() >= deadline) return fail(Failure::TimedOut);

        pollfd fds[3];
        nfds_t n = 0;
        int out_i = -1, in_i = -1;
        if (out_read) { out_i = int(n); fds[n++] = {out_read.get(), POLLIN, 0}; }
        if (in_write) { in_i = int(n); fds[n++] = {in_write.get(), POLLOUT, 0}; }
        if (!out_read && pidfd) fds[n++] = {pidfd.get(), POLLIN, 0};
        // Without a pidfd, waiting for the exit falls back to short polls.
        const int wait_ms = (!out_read && !pidfd) ? std::min(ms_until(deadline), 10) : ms_until(deadline);
        const int pr = ::poll(fds, n, wait_ms);
        if (pr < 0) {
            if (errno == EINTR) continue;
            return fail(Failure::IoError);
        }
        // Any event counts, not just POLLOUT: when the reader has gone, poll reports an error and
        // the write below then fails and closes the pipe.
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
        if (out_i >= 0 && fds[out_i].revents) {
            const ssize_t r = ::read(out_read.get(), buf, sizeof buf);
            if (r > 0) {
                // Output of exactly output_limit bytes is accepted; one byte more ends the run,
                // and the Child destructor kills the group.
                if (result.out.size() + std::size_t(r) > output_limit) return fail(Failure::OutputTooLarge);
                result.out.append(buf, std::size_t(r));
            } else if (r == 0) {
                // End of output also ends the feeding of input, so from here the loop waits only
                // for the exit.
                out_read.reset();
                in_write.reset();
            } else if (errno != EAGAIN && errno != EINTR) {
                return fail(Failure::IoError);
            }
        }
    }
    result.exit_status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

}  // namespace git_client::bounded_command
