// Stage all on a working tree of many new files (20,000 by default, spread
// over 200 directories) against `git add -A` on an identical copy.
//
//   bench_stage_all [files] [runs]
#include <iostream>

#include <git2.h>

#include "bench_util.hpp"
#include "repository/operations.hpp"

namespace fs = std::filesystem;

namespace {

// User plus system CPU seconds of this process or of its waited-for children.
double cpu_seconds(int who) {
    // The totals count from the start of the process, so callers subtract an earlier reading. User
    // time of 1 s and 200,000 us plus system time of 50,000 us gives 1.25. Time from all threads
    // is added up, so CPU time can exceed wall time.
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Commits one README first, so staging runs against an existing HEAD, and leaves the numbered
// files untracked.
void make_tree(const fs::path& dir, int files) {
    bench::run({"git", "init", "-q", "-b", "main", dir.string()}, "/");
    std::FILE* f = std::fopen((dir / "README").c_str(), "w");
    std::fputs("bench\n", f);
    std::fclose(f);
    bench::run({"git", "add", "README"}, dir.string());
    bench::run({"git", "commit", "-qm", "base"}, dir.string());
    for (int i = 0; i < files; ++i) {
        const fs::path sub = dir / ("d" + std::to_string(i % 200));
        // The first 200 files reach every value of i % 200, so all directories exist by then; file
        // 200 goes into d0, made for file 0.
        if (i < 200) fs::create_directories(sub);
        std::FILE* out = std::fopen((sub / ("f" + std::to_string(i) + ".txt")).c_str(), "w");
        // The number makes each file's contents unique, so every file needs its own blob and none
        // is saved by a duplicate.
        std::fprintf(out, "file %d\nsecond line %d\n", i, i * 7);
        std::fclose(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // The process id keeps two runs at the same time from sharing a directory.
    const fs::path root = fs::temp_directory_path() / ("bench-stage-all-" + std::to_string(getpid()));
    bench::isolate_git(root / "home");
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, (root / "home").c_str());
    std::vector<double> ours, git, ours_cpu, git_cpu;
    try {
        // The tree is built once and copied for each side and run, so both sides stage the same
        // files and no run sees an index that is already filled.
        make_tree(root / "template", files);
        for (int i = 0; i < runs; ++i) {
            const fs::path a = root / ("ours" + std::to_string(i)), b = root / ("git" + std::to_string(i));
            bench::run({"cp", "-a", (root / "template").string(), a.string()}, "/");
            bench::run({"cp", "-a", (root / "template").string(), b.string()}, "/");
            // Both start with a cold view of the new files' contents but a warm page cache.
            const double self_before = cpu_seconds(RUSAGE_SELF);
            // The exception leaves the timing call and reaches the handler below, which removes
            // the directory and returns 1, so a failed run never enters the medians.
            ours.push_back(bench::seconds_of([&] {
                auto result = git_client::stage_all(a.string());
                if (!result) throw std::runtime_error("stage_all failed");
            }));
            ours_cpu.push_back(cpu_seconds(RUSAGE_SELF) - self_before);
            // A child's CPU time is added once it has been waited for. Reading the total here
            // leaves out the cp commands, and reading it again right after git add leaves out the
            // write-tree comparison.
            const double children_before = cpu_seconds(RUSAGE_CHILDREN);
            git.push_back(bench::seconds_of([&] { bench::run({"git", "add", "-A"}, b.string()); }));
            git_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - children_before);
            // Same index, same objects.
            bench::run({"sh", "-c", "test \"$(git -C " + a.string() + " write-tree)\" = \"$(git -C " + b.string() +
                                        " write-tree)\""},
                       "/");
            fs::remove_all(a);
            fs::remove_all(b);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        fs::remove_all(root);
        return 1;
    }
    // A ratio below 1 means that stage_all was faster: 300 ms against 400 ms prints 0.75.
    const double us = bench::median(ours), them = bench::median(git);
    const double us_cpu = bench::median(ours_cpu), them_cpu = bench::median(git_cpu);
    std::printf("stage all, %d new files, median of %d runs:\n", files, runs);
    std::printf("  wall: ours %.1f ms, git add -A %.1f ms, ratio %.2f\n", us * 1e3, them * 1e3, us / them);
    std::printf("  cpu:  ours %.1f ms, git add -A %.1f ms, ratio %.2f\n", us_cpu * 1e3, them_cpu * 1e3, us_cpu / them_cpu);
    fs::remove_all(root);
    git_libgit2_shutdown();
    return 0;
}
