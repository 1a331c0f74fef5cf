// Fetch over smart HTTP from a local `git http-backend`: our transport
// (libgit2 with the program's HTTP subtransport) against `git fetch` from the
// same server, on a 5,000-commit repository of about 20 MB and a smaller one
// to show that peak memory does not grow with the pack.
//
// Usage: bench_http_fetch [runs]   (default 5)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "remote/remote_operations.hpp"
// The test server is shared with the tests; it depends only on OpenSSL.
#include "../tests/support/http_server.cpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct RunResult {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Waits for a child started at `start`: its time, peak memory and success.
RunResult wait_child(pid_t pid, Clock::time_point start) {
    RunResult r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.peak_kib = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Runs argv in cwd, waits, and reports time and the child's peak memory.
RunResult run(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& stdin_file = {}) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    if (!stdin_file.empty()) posix_spawn_file_actions_addopen(&fa, 0, stdin_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return {};
    return wait_child(pid, start);
}

// Our fetch in a child process, so its peak memory is its own.
RunResult our_fetch(const fs::path& repo) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        git_libgit2_init();
        auto result = git_client::fetch(repo.string(), std::nullopt);
        if (!result) std::fprintf(stderr, "fetch failed: %s\n", result.error().render().c_str());
        std::fflush(stderr);
        _exit(result ? 0 : 1);
    }
    return wait_child(pid, start);
}

// A repository of `commits` commits, each adding `blob_bytes` of random data.
void make_repository(const fs::path& bare, int commits, std::size_t blob_bytes) {
    run({"git", "init", "-q", "--bare", "-b", "main", bare.string()}, bare.parent_path());
    const fs::path stream = bare.string() + ".import";
    {
        std::ofstream out(stream, std::ios::binary);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        std::string blob(blob_bytes, '\0');
        for (int i = 1; i <= commits; ++i) {
            for (auto& c : blob) {
                x ^= x << 13; x ^= x >> 7; x ^= x << 17;
                c = char(x);
            }
            const std::string msg = "commit " + std::to_string(i) + "\n";
            out << "commit refs/heads/main\nmark :" << i << "\ncommitter Bench <b@example.com> " << 1700000000 + i
                << " +0000\ndata " << msg.size() << "\n" << msg;
            if (i > 1) out << "from :" << i - 1 << "\n";
            out << "M 644 inline data/file" << (i % 500) << ".bin\ndata " << blob.size() << "\n";
            out.write(blob.data(), std::streamsize(blob.size()));
            out << "\n\n";
        }
    }
    run({"git", "fast-import", "--quiet"}, bare, stream.string());
    run({"git", "repack", "-adq"}, bare);
    fs::remove(stream);
}

// Serves `root` from a separate process so the server's memory is not counted.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    int control = -1;
    explicit ServerProcess(const fs::path& root) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) std::exit(1);
        pid = fork();
        if (pid == 0) {
            close(to_child[1]);
            close(from_child[0]);
            test_support::HttpServerOptions options;
            options.project_root = root;
            test_support::HttpServer server(options);
            const int p = server.port();
            if (write(from_child[1], &p, sizeof p) != sizeof p) _exit(1);
            char c;
            while (read(to_child[0], &c, 1) > 0) {
            }
            _exit(0);  // leaves without running the server's shutdown: the process ends
        }
        close(to_child[0]);
        close(from_child[1]);
        control = to_child[1];
        if (read(from_child[0], &port, sizeof port) != sizeof port) std::exit(1);
        close(from_child[0]);
    }
    ~ServerProcess() {
        close(control);
        int status;
        waitpid(pid, &status, 0);
    }
};

void measure_fetch(const fs::path& work, const char* label, int commits, std::size_t blob_bytes, int runs) {
    const fs::path root = work / label;
    fs::create_directories(root);
    make_repository(root / "repo.git", commits, blob_bytes);
    std::uintmax_t pack_bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(root / "repo.git" / "objects" / "pack"))
        if (e.path().extension() == ".pack") pack_bytes += e.file_size();

    ServerProcess server(root);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/repo.git";
    std::vector<double> ours_t, git_t;
    std::vector<long> ours_m, git_m;
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            const fs::path client = root / ("client-" + std::to_string(i) + "-" + std::to_string(which));
            run({"git", "init", "-q", "-b", "main", client.string()}, root);
            run({"git", "remote", "add", "origin", url}, client);
            RunResult r = which == 0 ? our_fetch(client) : run({"git", "fetch", "-q", "origin"}, client);
            if (!r.ok) {
                std::fprintf(stderr, "%s fetch failed\n", which == 0 ? "our" : "git");
                std::exit(1);
            }
            (which == 0 ? ours_t : git_t).push_back(r.seconds);
            (which == 0 ? ours_m : git_m).push_back(r.peak_kib);
            fs::remove_all(client);
        }
    }
    const double ratio = bench::median(ours_t) / bench::median(git_t);
    std::printf("%-6s commits=%d pack=%.1f MB runs=%d\n", label, commits, double(pack_bytes) / 1e6, runs);
    std::printf("  ours     median %.3f s   peak %ld KiB\n", bench::median(ours_t), bench::median(ours_m));
    std::printf("  git      median %.3f s   peak %ld KiB\n", bench::median(git_t), bench::median(git_m));
    std::printf("  ratio    %.2fx (goal <= 1.10x)\n", ratio);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/gc-bench-http-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path work = tmpl;
    // Private home: neither git nor libgit2 reads the machine's configuration.
    fs::create_directories(work / "home");
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "home" / ".config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    std::ofstream(work / "home" / ".gitconfig") << "[user]\n\tname = Bench\n\temail = b@example.com\n";

    measure_fetch(work, "small", 1000, 4000, runs);
    measure_fetch(work, "large", 5000, 4000, runs);
    fs::remove_all(work);
    return 0;
}
