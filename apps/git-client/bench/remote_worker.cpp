// Fetch of a 1,000-commit local bare repository (~4 MB of incompressible
// objects) through the remote worker, against `git fetch` of the same path.
// Also reports what one per-frame poll costs the interface thread while the
// fetch runs. Prints medians and the ratios; the in-thread fetch shows how
// much of the time is libgit2's own (it builds a new pack for a local fetch).
#include <git2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.hpp"
#include "remote/remote_operations.hpp"
#include "remote/remote_worker.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A fresh repository with `bare` as origin and nothing fetched yet.
fs::path empty_clone(const fs::path& root, const fs::path& bare, int run) {
    fs::path dir = root / ("clone-" + std::to_string(run));
    bench::run({"git", "init", "-q", "-b", "main", dir.string()}, root.string());
    bench::run({"git", "remote", "add", "origin", bare.string()}, dir.string());
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    test_support::TempDir root("gc-bench-remote");
    const fs::path home = root / "home";
    bench::isolate_git(home);
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, (home / "none").c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, (home / "none").c_str());

    const fs::path bare = root / "remote.git";
    bench::run({"git", "init", "-q", "--bare", "-b", "main", bare.string()}, root.str());
    const fs::path stream = root / "import.txt";
    {
        std::FILE* f = std::fopen(stream.c_str(), "wb");
        const std::string data = bench::random_history_import(1000, 7);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    bench::run({"git", "fast-import", "--quiet"}, bare.string(), "/dev/null", stream.string());
    bench::run({"git", "repack", "-adq"}, bare.string());

    std::vector<double> git_times, direct_times, worker_times, poll_costs;
    int frames = 0;
    for (int i = 0; i < runs; ++i) {
        const fs::path a = empty_clone(root.path(), bare, 2 * i);
        git_times.push_back(bench::seconds_of([&] { bench::run({"git", "fetch", "-q", "origin"}, a.string()); }));

        // The same libgit2 fetch without the thread, to separate library cost
        // from worker overhead.
        const fs::path c = empty_clone(root.path(), bare, 3 * i + 2 + runs * 3);
        direct_times.push_back(bench::seconds_of([&] {
            if (!git_client::fetch(c.string(), std::nullopt)) std::fprintf(stderr, "direct fetch failed\n");
        }));

        const fs::path b = empty_clone(root.path(), bare, 2 * i + 1);
        git_client::RemoteSlot slot;
        git_client::RemoteTexts texts;
        std::optional<std::string> status;
        const auto start = Clock::now();
        if (!git_client::start_remote(slot, b.string(), git_client::RemoteKind::Fetch, std::nullopt, std::nullopt,
                                      texts, status)) {
            std::fprintf(stderr, "start_remote refused\n");
            return 1;
        }
        // One poll per ~60 Hz frame, as the interface does.
        while (slot.in_flight()) {
            const auto before = Clock::now();
            git_client::poll_remote(slot, texts, status, {});
            poll_costs.push_back(std::chrono::duration<double>(Clock::now() - before).count());
            ++frames;
            if (slot.in_flight()) std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
        worker_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (status) {
            std::fprintf(stderr, "fetch failed: %s\n", status->c_str());
            return 1;
        }
    }

    const double g = bench::median(git_times), w = bench::median(worker_times);
    std::sort(poll_costs.begin(), poll_costs.end());
    std::printf("local fetch, 1000 commits, %d runs\n", runs);
    std::printf("  git fetch          median %.3f s\n", g);
    std::printf("  fetch() in-thread  median %.3f s (ratio %.2f)\n", bench::median(direct_times),
                g > 0 ? bench::median(direct_times) / g : 0.0);
    std::printf("  worker fetch       median %.3f s (frame-granular, ratio %.2f)\n", w, g > 0 ? w / g : 0.0);
    std::printf("  poll_remote cost   median %.2f us, max %.2f us over %d frames\n", bench::median(poll_costs) * 1e6,
                poll_costs.empty() ? 0.0 : poll_costs.back() * 1e6, frames);
    git_libgit2_shutdown();
    return 0;
}
