// Opening a repository, process start to the first frame with its snapshot
// (`git-client --shots-narrow`, which loads the whole repository and writes
// the first frame as a PNG), against the git command lines that gather the
// same facts, each as its own process, in one run; without and with a
// commit-graph file. Also the load's phases in this process, to show where
// the time goes, and how much sooner the working tree alone is read (a window
// shows it before the history).
//
//   bench_open [cargo|generated] [runs] [bundle]
//
// "cargo" clones the bundle (default /work/shared/corpus/cargo-history.bundle)
// and changes a tracked file and adds an untracked one, so that a diff is on
// screen; "generated" uses the 100,000-file, 100,000-commit repository of
// generated_repo.hpp as it is (clean).
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "bench_util.hpp"
#include "generated_repo.hpp"
#include "repository/commit_graph.hpp"
#include "repository/cancellable_load.hpp"
#include "repository/git_handles.hpp"
#include "repository/snapshot.hpp"
#include "repository/snapshot_parts.hpp"

#ifndef GC_APP_BINARY
#define GC_APP_BINARY "git-client"
#endif

namespace fs = std::filesystem;

namespace {

// The facts the first frame shows, in the order it reads them; the selected
// file's diff is added where a file is changed.
std::vector<std::vector<std::string>> git_lines(const std::string& changed_file) {
    std::vector<std::vector<std::string>> lines = {
        {"git", "status", "--porcelain=v2"},
        {"git", "log", "--topo-order", "-400", "--format=%H %P %D", "HEAD", "--branches", "--remotes"},
        {"git", "for-each-ref", "--format=%(refname) %(upstream:track)"},
        {"git", "stash", "list"},
    };
    if (!changed_file.empty()) lines.push_back({"git", "diff", "--", changed_file});
    return lines;
}

struct Side {
    std::vector<double> wall, cpu;
    long peak_kib = 0;
};

void report_side(const char* what, const Side& ours, const Side& git) {
    const double ow = bench::median(ours.wall), gw = bench::median(git.wall);
    const double oc = bench::median(ours.cpu), gc = bench::median(git.cpu);
    std::printf("  %s\n", what);
    std::printf("    wall  ours %7.1f ms   git lines %7.1f ms   ratio %.2f\n", ow * 1e3, gw * 1e3, ow / gw);
    std::printf("    CPU   ours %7.1f ms   git lines %7.1f ms   ratio %.2f\n", oc * 1e3, gc * 1e3, oc / gc);
    std::printf("    peak memory ours %7ld KiB  largest git %7ld KiB  ratio %.2f\n", ours.peak_kib, git.peak_kib,
                static_cast<double>(ours.peak_kib) / static_cast<double>(git.peak_kib));
}

// Each phase of load_snapshot on its own, in this process (median of runs).
void report_phases(const char* label, const std::string& repo, int runs) {
    using Step = std::pair<const char*, void (*)(git_repository*, git_client::RepoSnapshot&)>;
    const std::vector<Step> steps = {
        {"identity", git_client::read_identity},     {"head label", git_client::read_head_label},
        {"status lists", [](git_repository* r, git_client::RepoSnapshot& s) { (void)git_client::read_status_lists(r, s); }},
        {"diffs", git_client::read_diffs},           {"history", git_client::read_history},
        {"branches", git_client::read_branches},     {"tags", git_client::read_tags},
        {"stashes", git_client::read_stashes},       {"remotes", git_client::read_remotes},
        {"state", git_client::read_repo_state},
    };
    std::vector<std::vector<double>> times(steps.size() + 2);
    for (int i = 0; i < runs; ++i) {
        git_client::GitPtr<git_repository> handle;
        times[0].push_back(bench::seconds_of([&] {
            if (git_repository_open(git_client::out_ptr(handle), repo.c_str()) < 0) throw std::runtime_error("open");
        }));
        git_client::RepoSnapshot snapshot;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            times[k + 1].push_back(bench::seconds_of([&] { steps[k].second(handle.get(), snapshot); }));
        }
        times.back().push_back(bench::seconds_of([&] { (void)git_client::layout_graph(snapshot.commits); }));
    }
    std::vector<double> whole, worktree;
    for (int i = 0; i < runs; ++i) {
        whole.push_back(bench::seconds_of([&] { (void)git_client::load_snapshot(repo); }));
        worktree.push_back(bench::seconds_of([&] { (void)git_client::load_snapshot_without_history(repo); }));
    }
    std::printf("%s, phases in-process (median ms):", label);
    std::printf(" open %.1f", bench::median(times[0]) * 1e3);
    for (std::size_t k = 0; k < steps.size(); ++k) std::printf(", %s %.1f", steps[k].first, bench::median(times[k + 1]) * 1e3);
    std::printf(", graph layout %.1f\n", bench::median(times.back()) * 1e3);
    std::printf("%s, whole load %.1f ms, working tree alone (what a window shows first) %.1f ms\n", label,
                bench::median(whole) * 1e3, bench::median(worktree) * 1e3);
}

void add(Side& side, const bench::ChildCost& cost) {
    side.wall.push_back(cost.wall);
    side.cpu.push_back(cost.cpu);
    side.peak_kib = std::max(side.peak_kib, cost.peak_kib);
}

// Two ways of opening: the headless shot, which reads the whole snapshot
// before its one frame, and the window (offscreen, ended by the toolkit once
// its first frame is painted), which shows the working tree while the
// history is still being read.
void measure(const char* label, const std::string& repo, const fs::path& home, int runs,
             const std::vector<std::vector<std::string>>& lines) {
    const std::string shot = (home / "shot.png").string();
    const std::vector<std::string> shot_app = {GC_APP_BINARY, "--shots-narrow", shot};
    const std::vector<std::string> window_app = {GC_APP_BINARY};
    const std::vector<std::string> env = {"GIT_CLIENT_REPO=" + repo, "HOME=" + home.string()};
    std::vector<std::string> window_env = env;
    window_env.push_back("QT_QPA_PLATFORM=offscreen");
    window_env.push_back("VESK_QUIT_AFTER_FIRST_FRAME=1");
    // One warm-up of each side so all start from a warm page cache.
    (void)bench::run_measured(shot_app, repo, env);
    (void)bench::run_measured(window_app, repo, window_env);
    for (const auto& line : lines) (void)bench::run_measured(line, repo);
    Side shots, windows, git;
    for (int i = 0; i < runs; ++i) {
        add(shots, bench::run_measured(shot_app, repo, env));
        add(windows, bench::run_measured(window_app, repo, window_env));
        bench::ChildCost sum;
        for (const auto& line : lines) {
            const bench::ChildCost g = bench::run_measured(line, repo);
            sum.wall += g.wall;
            sum.cpu += g.cpu;
            sum.peak_kib = std::max(sum.peak_kib, g.peak_kib);
        }
        add(git, sum);
    }
    std::printf("%s\n", label);
    report_side("shot (whole snapshot, then its frame)", shots, git);
    report_side("window (first frame: the working tree; the history follows)", windows, git);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = argc > 1 ? argv[1] : "cargo";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string bundle = argc > 3 ? argv[3] : "/work/shared/corpus/cargo-history.bundle";
    const fs::path root = fs::temp_directory_path() / ("bench-open-" + std::to_string(getpid()));
    const fs::path home = root / "home";
    bench::isolate_git(home);
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home.c_str());
    try {
        std::string repo, changed_file;
        if (corpus == "generated") {
            repo = bench::generated_repository().string();
        } else {
            repo = (root / "repo").string();
            bench::run({"git", "clone", "-q", bundle, repo}, root.string());
            changed_file = "build.rs";
            std::ofstream(fs::path(repo) / changed_file, std::ios::app) << "// changed for the benchmark\n";
            std::ofstream(fs::path(repo) / "notes.txt") << "an untracked file\n";
        }
        const auto lines = git_lines(changed_file);
        const fs::path info = fs::path(repo) / ".git/objects/info";
        fs::remove(info / "commit-graph");
        fs::remove_all(info / "commit-graphs");
        std::printf("%s: median of %d runs (wall and CPU of the whole process; git: the sum of its %zu processes)\n",
                    corpus.c_str(), runs, lines.size());
        measure("without commit-graph", repo, home, runs, lines);
        bench::run({"git", "commit-graph", "write", "--reachable"}, repo);
        measure("with commit-graph", repo, home, runs, lines);
        // In-process phases last: a child's peak memory counts this process's
        // own peak at the moment it was started.
        report_phases("with commit-graph", repo, runs);
        // The generated repository is kept for later runs: leave it as it was made.
        fs::remove(info / "commit-graph");
        report_phases("without commit-graph", repo, runs);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    git_libgit2_shutdown();
    return 0;
}
