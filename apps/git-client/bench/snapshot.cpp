// load_snapshot on a large repository against the git command lines that read
// the same information. The repository is built once (git fast-import) into a
// cache directory under /tmp keyed by its parameters.
//
//   bench_snapshot [runs]
#include <git2.h>

#include <fstream>
#include <iostream>

#include "bench_util.hpp"
#include "repository/snapshot.hpp"

namespace fs = std::filesystem;

namespace {

// build_repository writes these sizes, except kMergeEvery, into the cache directory's name, so
// changing one of them builds a new repository beside the old one. After a change to kMergeEvery,
// or to the formulas in file_path, content or write_import, the name stays the same and the cached
// copy is reused until it is deleted.
constexpr int kFiles = 20000;
constexpr int kCommits = 5000;
constexpr int kMergeEvery = 100;  // a side branch of 3 commits merged back
constexpr int kModified = 300;
constexpr int kStaged = 50;
constexpr int kUntracked = 100;

// Each d directory takes 1,000 files and each s directory inside it 50. File 12345 gives 12345 /
// 1000 = 12 and (12345 / 50) % 20 = 246 % 20 = 6, so its path is d12/s6/f12345.txt.
std::string file_path(int i) {
    return "d" + std::to_string(i / 1000) + "/s" + std::to_string((i / 50) % 20) + "/f" + std::to_string(i) + ".txt";
}

// The version stands on every one of the 12 lines, so a new version of a file differs from the old
// one in all its lines. Version 0 is the import; later ones use the commit's number.
std::string content(int i, int version) {
    std::string text;
    for (int line = 0; line < 12; ++line) {
        text += "file " + std::to_string(i) + " line " + std::to_string(line) + " v" + std::to_string(version) + "\n";
    }
    return text;
}

// fast-import reads exactly the announced number of bytes, so the count must be that of the text
// alone. The newline after it is the optional separator the format allows.
void data(std::ostream& out, const std::string& text) { out << "data " << text.size() << "\n" << text << "\n"; }

void write_import(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    long time = 1600000000;
    int mark = 0;
    // Writes only a commit's header. File lines written after the call belong to that commit until
    // the next command starts. Marks begin at 1, which leaves 0 free to mean that there is no such
    // parent.
    auto commit = [&](const std::string& ref, const std::string& message, int parent_mark, int merge_mark) {
        out << "commit " << ref << "\nmark :" << ++mark << "\n";
        out << "committer Bench <bench@example.com> " << time++ << " +0000\n";
        data(out, message);
        // The order from, merge, file lines is fixed by the fast-import format. The explicit from
        // also moves refs/heads/side to the current main tip for each new group; without it the
        // branch would continue from its previous group.
        if (parent_mark) out << "from :" << parent_mark << "\n";
        if (merge_mark) out << "merge :" << merge_mark << "\n";
        return mark;
    };
    int main_tip = commit("refs/heads/main", "Import", 0, 0);
    for (int i = 0; i < kFiles; ++i) {
        out << "M 100644 inline " << file_path(i) << "\n";
        data(out, content(i, 0));
    }
    int made = 1;
    int tag = 0;
    while (made < kCommits) {
        if (made % kMergeEvery == 0) {
            // At made = 100 the side branch gets commits 100, 101 and 102, the merge is number
            // 103, and main goes on with 104. The merge writes no file lines, so its tree is that
            // of its first parent.
            int side = main_tip;
            for (int k = 0; k < 3 && made < kCommits; ++k, ++made) {
                side = commit("refs/heads/side", "Side work " + std::to_string(made), side, 0);
                const int f = (made * 7919) % kFiles;
                out << "M 100644 inline " << file_path(f) << "\n";
                data(out, content(f, made));
            }
            main_tip = commit("refs/heads/main", "Merge side " + std::to_string(made), main_tip, side);
            ++made;
            continue;
        }
        main_tip = commit("refs/heads/main", "Change " + std::to_string(made), main_tip, 0);
        for (int k = 0; k < 3; ++k) {
            // The offsets 0, 4099 and 8198 stay apart modulo 20,000, so a commit never names the
            // same file twice. Commit 1 changes files 31, 4130 and 8229.
            const int f = (made * 31 + k * 4099) % kFiles;
            out << "M 100644 inline " << file_path(f) << "\n";
            data(out, content(f, made));
        }
        // Multiples of 100 take the merge path above, so of the multiples of 250 only 250, 750,
        // 1250 and so on up to 4750 get here: ten tags, v1 to v10.
        if (made % 250 == 0) out << "reset refs/tags/v" << ++tag << "\nfrom :" << main_tip << "\n\n";
        ++made;
    }
}

// The ready file is written last. If a build stops halfway it is absent, and the next run deletes
// the directory and starts again. Later runs reuse the repository together with its uncommitted
// changes, so measuring must not alter it.
fs::path build_repository() {
    const fs::path dir = "/tmp/gc-bench-snapshot-f" + std::to_string(kFiles) + "-c" + std::to_string(kCommits) + "-m" +
                         std::to_string(kModified) + "-s" + std::to_string(kStaged) + "-u" + std::to_string(kUntracked);
    const fs::path repo = dir / "repo";
    if (fs::exists(dir / "ready")) return repo;
    std::cerr << "building " << repo << " (once)...\n";
    fs::remove_all(dir);
    fs::create_directories(repo);
    const std::string r = repo.string();
    bench::run({"git", "init", "-q", "-b", "main"}, r);
    write_import(dir / "import.txt");
    bench::run({"git", "fast-import", "--quiet"}, r, "/dev/null", (dir / "import.txt").string());
    fs::remove(dir / "import.txt");
    // fast-import fills only objects and refs. This checkout creates the index and the working
    // tree that the later stash and edit steps need.
    bench::run({"git", "checkout", "-q", "-f", "main"}, r);
    bench::run({"git", "branch", "-q", "-D", "side"}, r);
    bench::run({"git", "branch", "-q", "feature", "main~40"}, r);
    bench::run({"git", "remote", "add", "origin", r}, r);
    // The remote is never fetched; its tracking refs are set by hand. main ends in plain commits,
    // so main~3 leaves it 3 ahead and 0 behind. The ref and the remote must both exist before the
    // upstream can be set.
    bench::run({"git", "update-ref", "refs/remotes/origin/main", "main~3"}, r);
    bench::run({"git", "update-ref", "refs/remotes/origin/feature", "feature"}, r);
    bench::run({"git", "branch", "-q", "--set-upstream-to", "origin/main", "main"}, r);
    // Stashing comes before the edits below because git stash push would take those away too. Each
    // push also restores the file, so the next step starts from a clean tree.
    for (int s = 0; s < 2; ++s) {
        std::ofstream(repo / file_path(s)) << "stash " << s << "\n";
        bench::run({"git", "stash", "push", "-q"}, r);
    }
    for (int i = 0; i < kModified; ++i) {
        // The largest product is 299 * 61 = 18239, below kFiles, so the 300 files are all
        // different. The first 50 are staged, which leaves 250 with unstaged changes only.
        const int f = (i * 61) % kFiles;
        std::ofstream(repo / file_path(f), std::ios::app) << "modified\n";
        if (i < kStaged) bench::run({"git", "add", file_path(f)}, r);
    }
    for (int i = 0; i < kUntracked; ++i) {
        fs::create_directories(repo / "new" / std::to_string(i % 10));
        std::ofstream(repo / "new" / std::to_string(i % 10) / ("n" + std::to_string(i) + ".txt")) << "new\n";
    }
    std::ofstream(dir / "ready") << "ok\n";
    return repo;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string home = bench::isolate_git("/tmp/gc-bench-home");
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, (home + "/.nosystem").c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, (home + "/.config/git").c_str());

    const fs::path repo = build_repository();
    const std::string r = repo.string();
    const std::vector<std::vector<std::string>> commands = {
        {"git", "status", "--porcelain=v2"},
        {"git", "diff"},
        {"git", "diff", "--cached"},
        {"git", "log", "-400", "--date-order", "--format=%H %P %an %ae %ct %s %D", "HEAD", "--branches", "--remotes"},
        {"git", "for-each-ref", "--format=%(refname:short) %(objectname:short) %(upstream:short) %(upstream:track)",
         "refs/heads", "refs/remotes"},
        {"git", "tag"},
        {"git", "stash", "list"},
        {"git", "remote", "-v"},
    };

    // One warm-up of each side so both start from a warm page cache.
    std::size_t files = 0, commits = 0;
    // The warm-up load also supplies the counts for the report. They stay 0 if it fails.
    if (auto s = git_client::load_snapshot(r)) {
        files = s->staged.size() + s->unstaged.size() + s->untracked.size();
        commits = s->commits.size();
    }
    for (const auto& c : commands) bench::run(c, r);

    std::vector<double> ours, theirs;
    // Both sides run in each round, so a change in machine load during the benchmark affects both
    // medians. The git figure is the sum of the whole command list.
    for (int i = 0; i < runs; ++i) {
        ours.push_back(bench::seconds_of([&] { (void)git_client::load_snapshot(r); }));
        theirs.push_back(bench::seconds_of([&] {
            for (const auto& c : commands) bench::run(c, r);
        }));
    }
    const double a = bench::median(ours), b = bench::median(theirs);
    std::printf("repository: %d files, %d commits, %zu listed changes, %zu history rows\n", kFiles, kCommits, files,
                commits);
    std::printf("load_snapshot median: %.1f ms\n", a * 1000);
    std::printf("git CLI total median: %.1f ms\n", b * 1000);
    std::printf("ratio load_snapshot / git: %.2fx\n", b > 0 ? a / b : 0.0);
    std::printf("peak memory: this process %ld KiB, largest git child %ld KiB\n", bench::peak_rss_kib(RUSAGE_SELF),
                bench::peak_rss_kib(RUSAGE_CHILDREN));
    git_libgit2_shutdown();
    return 0;
}
