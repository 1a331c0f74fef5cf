/*
 * Builds the three linked repositories and drives the remote worker from the test's thread by
 * polling, as there is no frame loop here. run_remote starts an operation on a fresh slot, polls
 * until it ends and hands back the status line. The thread counters and the named-pipe gate let
 * tests observe a worker and hold it at a known point.
 */
#include "remote/remote_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace remote_test {

using namespace test_support;
namespace fs = std::filesystem;

// The order matters: the first commit has to reach the bare repository before work is cloned, so
// that work starts with main checked out and tracking origin/main.
RemoteRepos::RemoteRepos() {
    git_init(bare, /*bare=*/true);
    git(dir.path(), {"clone", "-q", bare.string(), other.string()});
    commit_file(other, "README.md", "hello\n", "initial");
    git(other, {"push", "-q", "origin", "main"});
    git(dir.path(), {"clone", "-q", bare.string(), work.string()});
}

std::string RemoteRepos::advance_remote(const std::string& file, const std::string& content) {
    // Works only while `other` has everything the remote has. It never fetches, so after a push
    // from `work` this push would be refused as non-fast-forward.
    std::string id = commit_file(other, file, content, "change " + file);
    git(other, {"push", "-q", "origin", "main"});
    return id;
}

void AppSide::poll() {
    git_client::poll_remote(slot, texts, status_message, [this] { ++reloads; });
}

bool AppSide::await_result(std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        poll();
        // A lifecycle operation stays in flight until its result is collected, so a pending result
        // also counts as arrived. An idle slot returns true at once.
        if (!slot.in_flight() || slot.pending) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::optional<std::string> run_remote(const fs::path& repo, git_client::RemoteKind kind,
                                      std::optional<std::string> remote) {
    AppSide app;
    auto started = git_client::start_remote(app.slot, repo.string(), kind, std::move(remote), std::nullopt, app.texts,
                                            app.status_message);
    // Setup problems throw, so that a returned text can only come from the operation itself.
    if (!started) throw std::runtime_error("start_remote refused: " + started.error());
    if (!app.await_result()) throw std::runtime_error("remote operation did not finish");
    return app.status_message;
}

int count_remote_threads() {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread may exit while the directory is being read; its name then cannot be read and it
        // is not counted.
        if (std::getline(comm, name) && name == "git-remote") ++count;
    }
    return count;
}

bool await_remote_threads(int n) {
    // A new worker names itself once it runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count_remote_threads() != n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ReadGate::ReadGate(fs::path path) : path_(std::move(path)) {
    // mkfifo fails if the name exists, so a file already there is removed first.
    fs::remove(path_);
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + path_.string());
}

ReadGate::~ReadGate() {
    try {
        release();
    } catch (...) {
        // Nobody came to read; leave the pipe for the temporary directory's cleanup.
    }
}

void ReadGate::release() {
    if (released_) return;
    // Set before the wait, so that after a failure here the destructor does not wait for a reader
    // a second time.
    released_ = true;
    // Opening the write end without blocking succeeds only once the reader
    // is waiting in its open().
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while ((fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        // ENXIO means the pipe has no reader yet and is worth retrying until the deadline; any
        // other error is final.
        if (errno != ENXIO || std::chrono::steady_clock::now() > end)
            throw std::runtime_error("nobody reads " + path_.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Later readers get an ordinary empty file instead of the pipe.
    fs::path plain = path_;
    plain += ".plain";
    std::ofstream(plain).close();
    // The rename must come before the close. A reader that opened the path after the close but
    // before the rename would block on the pipe with no writer left.
    fs::rename(plain, path_);
    close(fd);  // the waiting reader now sees an empty file
}

}  // namespace remote_test
