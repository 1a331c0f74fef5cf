// The 400-row history walk on a real repository (a clone of a bundle) against
// `git log` listing the same rows, without a commit-graph, with one file, and
// with a split chain of them.
//
//   bench_history_walk [bundle|generated] [runs]
//
// "generated" uses the 100,000-commit repository of generated_repo.hpp.
#include <iostream>

#include "bench_util.hpp"
#include "generated_repo.hpp"
#include "repository/git_handles.hpp"
#include "repository/snapshot.hpp"
#include "repository/snapshot_parts.hpp"

namespace fs = std::filesystem;

namespace {

double ours(const std::string& repo) {
    git_client::GitPtr<git_repository> handle;
    // Opening counts: git's figure includes its own start-up.
    return bench::seconds_of([&] {
        if (git_repository_open(git_client::out_ptr(handle), repo.c_str()) < 0) throw std::runtime_error("open");
        git_client::RepoSnapshot snapshot;
        git_client::read_history(handle.get(), snapshot);
        if (snapshot.commits.size() != 400) throw std::runtime_error("expected 400 rows");
    });
}

double git_log(const std::string& repo, const char* order) {
    return bench::seconds_of([&] {
        bench::run({"git", "log", order, "-n", "400", "--parents", "--format=%H %P %an %ae %ct %s%n%b", "HEAD",
                    "--branches", "--remotes"},
                   repo);
    });
}

void row(const std::string& label, const std::string& repo, int runs) {
    std::vector<double> a, b, c;
    for (int i = 0; i < runs; ++i) {
        a.push_back(ours(repo));
        b.push_back(git_log(repo, "--date-order"));
        c.push_back(git_log(repo, "--topo-order"));
    }
    const double us = bench::median(a), date = bench::median(b), topo = bench::median(c);
    std::printf("%-22s ours %8.1f ms   git --date-order %8.1f ms (ratio %.2f)   git --topo-order %8.1f ms (ratio %.2f)\n",
                label.c_str(), us * 1e3, date * 1e3, us / date, topo * 1e3, us / topo);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bundle = argc > 1 ? argv[1] : "/work/shared/corpus/cargo-history.bundle";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const fs::path root = fs::temp_directory_path() / ("bench-history-walk-" + std::to_string(getpid()));
    bench::isolate_git(root / "home");
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, (root / "home").c_str());
    const bool generated = bundle == "generated";
    try {
        const std::string repo = generated ? bench::generated_repository().string() : (root / "clone").string();
        if (!generated) bench::run({"git", "clone", "-q", "--branch", "master", bundle, repo}, root.string());
        std::printf("history walk, first 400 rows, median of %d runs (ours includes opening the repository)\n", runs);
        row("no commit-graph", repo, runs);
        bench::run({"git", "commit-graph", "write", "--reachable"}, repo);
        row("commit-graph file", repo, runs);
        fs::remove(fs::path(repo) / ".git/objects/info/commit-graph");
        // A base layer for most of the history, a second one for the newest commits.
        bench::run({"git", "rev-parse", "HEAD~300"}, repo, (root / "base.txt").string());
        bench::run({"git", "commit-graph", "write", "--stdin-commits", "--split=no-merge"}, repo, "/dev/null",
                   (root / "base.txt").string());
        bench::run({"git", "commit-graph", "write", "--reachable", "--split=no-merge"}, repo);
        row("split chain", repo, runs);
        // The generated repository is kept for later runs: leave it as it was made.
        fs::remove(fs::path(repo) / ".git/objects/info/commit-graph");
        fs::remove_all(fs::path(repo) / ".git/objects/info/commit-graphs");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    git_libgit2_shutdown();
    return 0;
}
