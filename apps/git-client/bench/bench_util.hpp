#pragma once
// Small helpers for the benchmark programs: timing, medians, child processes
// and an isolated git environment.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value (the mean of the two middle ones for an even count); 0 when empty.
template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? T{} : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// A git fast-import stream of `commits` commits on refs/heads/main, each
// rewriting one of 50 files with 4 KiB of random (incompressible) bytes.
inline std::string random_history_import(int commits, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string out;
    out.reserve(static_cast<std::size_t>(commits) * 4300);
    std::string blob(4096, '\0');
    for (int i = 1; i <= commits; ++i) {
        for (std::size_t k = 0; k < blob.size(); k += 8) {
            const std::uint64_t v = random();
            std::memcpy(blob.data() + k, &v, 8);
        }
        const std::string message = "commit " + std::to_string(i) + "\n";
        out += "commit refs/heads/main\nmark :" + std::to_string(i) + "\n";
        out += "committer Bench <bench@example.com> " + std::to_string(1700000000 + i) + " +0000\n";
        out += "data " + std::to_string(message.size()) + "\n" + message;
        if (i > 1) out += "from :" + std::to_string(i - 1) + "\n";
        out += "M 100644 inline file" + std::to_string(i % 50) + ".bin\n";
        out += "data " + std::to_string(blob.size()) + "\n" + blob + "\n";
    }
    return out;
}

// Runs argv in cwd with output discarded (or sent to `out_file`); throws on failure.
inline void run(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out_file = "/dev/null",
                const std::string& in_file = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string cmd;
        for (const auto& a : argv) cmd += a + " ";
        throw std::runtime_error("failed: " + cmd);
    }
}

// Fixed identity and no machine configuration for every git child; libgit2
// must be pointed at the same home by the caller.
inline std::string isolate_git(const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    for (const char* k : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) setenv(k, "Bench", 1);
    for (const char* k : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) setenv(k, "bench@example.com", 1);
    for (const char* k : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"}) unsetenv(k);
    std::FILE* f = std::fopen((home / ".gitconfig").c_str(), "w");
    if (f) {
        std::fputs("[user]\n\tname = Bench\n\temail = bench@example.com\n", f);
        std::fclose(f);
    }
    return home.string();
}

inline long peak_rss_kib(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// What one child process cost: wall time from start to exit, CPU time and
// peak resident memory (from wait4).
struct ChildCost {
    double wall = 0, cpu = 0;
    long peak_kib = 0;
};

// Runs argv in cwd with `extra_env` ("NAME=value") added to this process's
// environment and output discarded; throws on failure.
inline ChildCost run_measured(const std::vector<std::string>& argv, const std::string& cwd,
                              const std::vector<std::string>& extra_env = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    for (const auto& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    ChildCost cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    cost.peak_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + argv[0]);
    return cost;
}

}  // namespace bench
