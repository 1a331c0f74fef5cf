// Reading a real repository (a clone of a bundle), without and then with a
// commit-graph file:
//  - load_snapshot against the git command lines that gather the same facts;
//  - the longest gap between interface-thread ticks while a background
//    re-read runs and is swapped in (what a frame would wait for);
//  - an outside edit (a new file, or a change to a tracked one) until the
//    re-read snapshot shows it (watcher, settle delay, background read, swap),
//    against `git status --porcelain=v2` alone.
//
//   bench_reload [bundle|generated] [runs]
//
// "generated" uses the 100,000-file, 100,000-commit repository of
// generated_repo.hpp (its changes are undone at the end).
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "app/git_client_app.hpp"
#include "bench_util.hpp"
#include "generated_repo.hpp"
#include "repository/snapshot.hpp"
#include "repository/snapshot_parts.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The git command lines that read what a snapshot holds, in the same order.
void git_equivalent(const std::string& repo, const std::string& changed_file) {
    bench::run({"git", "status", "--porcelain=v2"}, repo);
    bench::run({"git", "diff"}, repo);
    bench::run({"git", "diff", "--cached"}, repo);
    bench::run({"git", "log", "--topo-order", "--date-order", "-400", "--parents", "--decorate=full",
                "--format=%H %P %an %ae %ct %s%n%b%d"},
               repo);
    bench::run({"git", "for-each-ref", "--format=%(refname) %(objectname) %(upstream) %(upstream:track)"}, repo);
    bench::run({"git", "stash", "list"}, repo);
    bench::run({"git", "diff", "--", changed_file}, repo);
}

struct Figures {
    double load = 0, git = 0, walk = 0, git_walk = 0, stall = 0, edit = 0, edit_max = 0, git_status = 0;
    int edits = 0, limited = 0;
};

// The history part alone: the 400-row walk against git log.
double history_seconds(const std::string& repo) {
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, repo.c_str()) < 0) return 0;
    git_client::GitPtr<git_repository> handle(raw);
    git_client::RepoSnapshot snapshot;
    return bench::seconds_of([&] { git_client::read_history(handle.get(), snapshot); });
}

Figures measure(const std::string& repo, const std::string& changed_file, const std::vector<std::string>& edited_files,
                int runs) {
    Figures f;
    std::vector<double> loads, gits;
    for (int i = 0; i < runs; ++i) {
        loads.push_back(bench::seconds_of([&] { (void)git_client::load_snapshot(repo); }));
        gits.push_back(bench::seconds_of([&] { git_equivalent(repo, changed_file); }));
    }
    f.load = bench::median(loads);
    f.git = bench::median(gits);
    std::vector<double> walks, git_walks;
    for (int i = 0; i < runs; ++i) {
        walks.push_back(history_seconds(repo));
        git_walks.push_back(bench::seconds_of([&] {
            bench::run({"git", "log", "--topo-order", "--date-order", "-400", "--parents", "--decorate=full",
                        "--format=%H %P %an %ae %ct %s%n%b%d"},
                       repo);
        }));
    }
    f.walk = bench::median(walks);
    f.git_walk = bench::median(git_walks);

    auto snapshot = git_client::load_snapshot(repo);
    git_client::GitClientApp app(std::move(*snapshot));
    app.repository_path = repo;

    // Interface-thread ticks every millisecond while re-reads run and land.
    double worst = 0;
    for (int i = 0; i < runs; ++i) {
        app.reread();
        auto last = Clock::now();
        while (app.reloading()) {
            app.poll_reload();
            const auto now = Clock::now();
            worst = std::max(worst, ms(now - last));
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            last = Clock::now();
        }
    }
    f.stall = worst;

    // Outside edits until the snapshot on screen shows them.
    // The watcher starts on the second frame.
    app.watch_repository();
    app.watch_repository();
    while (app.watcher() && app.watcher()->coverage() == git_client::RepoWatcher::Coverage::Starting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Let the first re-reads after the watcher started settle.
    app.settle_reload();
    std::vector<double> edits;
    const int edit_count = std::max(6, 2 * runs);
    for (int i = 0; i < edit_count; ++i) {
        // Even: an editor saves a new file; odd: it changes a tracked one.
        const bool fresh = i % 2 == 0;
        const std::string name =
            fresh ? "bench-edit-" + std::to_string(i) + ".txt" : edited_files[(i / 2) % edited_files.size()];
        static int serial = 0;  // lines differ across measures too
        const std::string line = "edit " + std::to_string(++serial);
        const auto start = Clock::now();
        {
            std::ofstream out(fs::path(repo) / name, std::ios::app);
            out << line << "\n";
        }
        for (;;) {
            app.watch_repository();
            app.poll_reload();
            // Shown once the file's diff on screen has the new line.
            bool shown = false;
            if (auto it = app.snapshot.diffs.find(git_client::DiffKey{name, false}); it != app.snapshot.diffs.end()) {
                for (const auto& l : it->second.lines) shown = shown || l.text == line;
            }
            if (shown) break;
            if (Clock::now() - start > std::chrono::seconds(30)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        edits.push_back(ms(Clock::now() - start));
        if (std::getenv("BENCH_VERBOSE")) std::printf("    edit %d (%s): %.1f ms\n", i, name.c_str(), edits.back());
        f.limited += app.last_read_limited() ? 1 : 0;
        // The next edit starts from a settled state.
        app.settle_reload();
    }
    f.edits = edit_count;
    f.edit = bench::median(edits);
    f.edit_max = *std::max_element(edits.begin(), edits.end());
    std::vector<double> statuses;
    for (int i = 0; i < runs; ++i) {
        statuses.push_back(bench::seconds_of([&] { bench::run({"git", "status", "--porcelain=v2"}, repo); }));
    }
    f.git_status = bench::median(statuses) * 1e3;
    for (int i = 0; i < edit_count; ++i) fs::remove(fs::path(repo) / ("bench-edit-" + std::to_string(i) + ".txt"));
    return f;
}

void report(const char* label, const Figures& f) {
    std::printf("%s\n", label);
    std::printf("  load_snapshot        %8.1f ms   git command lines %8.1f ms   ratio %.2f\n", f.load * 1e3, f.git * 1e3,
                f.load / f.git);
    std::printf("  history walk         %8.1f ms   git log -400      %8.1f ms   ratio %.2f\n", f.walk * 1e3,
                f.git_walk * 1e3, f.walk / f.git_walk);
    std::printf("  longest tick gap while re-reading: %.2f ms (a blocking read would stall %.1f ms)\n", f.stall,
                f.load * 1e3);
    std::printf("  outside edit -> snapshot shown: median %.1f ms, worst %.1f ms (%d of %d read only the edited path)\n",
                f.edit, f.edit_max, f.limited, f.edits);
    std::printf("    git status --porcelain=v2 %.1f ms   ratio %.2f   goal 300 ms: %s\n", f.git_status, f.edit / f.git_status,
                f.edit < 300.0 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bundle = argc > 1 ? argv[1] : "/work/shared/corpus/cargo-history.bundle";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path root = fs::temp_directory_path() / ("bench-reload-" + std::to_string(getpid()));
    bench::isolate_git(root / "home");
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, (root / "home").c_str());
    const bool generated = bundle == "generated";
    const std::string repo = generated ? bench::generated_repository().string() : (root / "repo").string();
    const std::string changed = generated ? bench::generated_file_path(0) : "Cargo.toml";
    const std::string staged = generated ? bench::generated_file_path(1) : "README.md";
    if (!generated) bench::run({"git", "clone", "-q", bundle, repo}, root.string());
    // A few changes, so that status and diffs have something to show.
    bench::run({"sh", "-c", "echo '# local' >> " + changed + " && echo x >> " + staged + " && git add " + staged}, repo);
    bench::run({"rm", "-f", ".git/objects/info/commit-graph"}, repo);
    bench::run({"rm", "-rf", ".git/objects/info/commit-graphs"}, repo);

    // Tracked files an editor changes during the edit measure.
    const std::vector<std::string> edited =
        generated ? std::vector<std::string>{bench::generated_file_path(50123), bench::generated_file_path(777)}
                  : std::vector<std::string>{"Cargo.lock", "src/bin/cargo/main.rs"};
    const Figures plain = measure(repo, changed, edited, runs);
    bench::run({"git", "commit-graph", "write", "--reachable"}, repo);
    const Figures graph = measure(repo, changed, edited, runs);
    if (generated) {
        // The generated repository is kept for later runs: leave it as it was made.
        bench::run({"git", "reset", "-q", "--hard"}, repo);
        bench::run({"rm", "-f", ".git/objects/info/commit-graph"}, repo);
    }
    report("without commit-graph", plain);
    report("with commit-graph", graph);
    fs::remove_all(root);
    return 0;
}
