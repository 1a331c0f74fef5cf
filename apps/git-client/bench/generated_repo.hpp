/*
 * Builds a large, repeatable git repository once and hands back its path on later calls. The
 * history is first written as a fast-import stream with fixed times and computed contents, so
 * equal shapes give equal streams. Git then imports it, checks it out and gets its extra refs, and
 * a marker file written at the very end tells later calls that the cache is complete. Callers
 * share that one directory, so whatever they change in it stays for the next run.
 */
#pragma once
// A generated repository of 100,000 files and 100,000 commits (merges of short
// side branches, tags, a remote-tracking branch with an upstream), written
// with git fast-import into a cache directory under /tmp the first time it is
// asked for, then checked out.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_util.hpp"

namespace bench {

struct GeneratedShape {
    int files = 100000;
    int commits = 100000;
    int merge_every = 100;  // a side branch of 2 commits merged back
    int tag_every = 1000;
};

inline std::string generated_file_path(int i) {
    // Each s directory holds 50 files and each d directory 20 of those: i = 12345 gives
    // d12/s6/f12345.txt, since 12345 / 50 = 246 and 246 % 20 = 6.
    return "d" + std::to_string(i / 1000) + "/s" + std::to_string((i / 50) % 20) + "/f" + std::to_string(i) + ".txt";
}

inline void write_generated_import(const std::filesystem::path& file, const GeneratedShape& shape) {
    std::ofstream out(file, std::ios::binary);
    long time = 1500000000;
    int mark = 0;
    const auto data = [&](const std::string& text) { out << "data " << text.size() << "\n" << text << "\n"; };
    const auto content = [](int f, int version) {
        return "file " + std::to_string(f) + "\nversion " + std::to_string(version) + "\n";
    };
    // Writes a commit's header and returns its mark. Marks start at 1, so 0 can stand for "no
    // parent" or "no merge". File lines written afterwards belong to this commit until the next
    // one begins, which is why change() must follow it directly.
    const auto commit = [&](const std::string& ref, const std::string& message, int parent, int merge) {
        out << "commit " << ref << "\nmark :" << ++mark << "\n";
        out << "author Bench <bench@example.com> " << time << " +0000\n";
        out << "committer Bench <bench@example.com> " << time++ << " +0000\n";
        data(message);
        if (parent) out << "from :" << parent << "\n";
        if (merge) out << "merge :" << merge << "\n";
        return mark;
    };
    const auto change = [&](int made) {
        // Stepping by 7919, which shares no factor with 100,000, spreads edits over the whole
        // tree: made = 1 edits file 7919 and made = 13 edits file 2947. The product is taken as
        // long because it would overflow int from made = 271,182 on.
        const int f = static_cast<int>((static_cast<long>(made) * 7919) % shape.files);
        out << "M 100644 inline " << generated_file_path(f) << "\n";
        data(content(f, made));
    };
    int tip = commit("refs/heads/main", "Import", 0, 0);
    for (int i = 0; i < shape.files; ++i) {
        out << "M 100644 inline " << generated_file_path(i) << "\n";
        data(content(i, 0));
    }
    // The import counts as the first commit, so made equals the number of commits written so far.
    int made = 1, tag = 0;
    while (made < shape.commits) {
        // A merge round adds three commits, two on the side and the merge, so it starts only if
        // all three fit; made goes from 100 to 103.
        if (made % shape.merge_every == 0 && made + 3 <= shape.commits) {
            int side = tip;
            for (int k = 0; k < 2; ++k, ++made) {
                side = commit("refs/heads/side", "Side work " + std::to_string(made), side, 0);
                change(made);
            }
            // The old tip is passed as the first parent, which keeps main~N walking along the main
            // line.
            tip = commit("refs/heads/main", "Merge side work " + std::to_string(made), tip, side);
            ++made;
            continue;
        }
        tip = commit("refs/heads/main", "Change " + std::to_string(made) + "\n\nA body line.\n", tip, 0);
        change(made);
        if (made % shape.tag_every == 0) out << "reset refs/tags/v" << ++tag << "\nfrom :" << tip << "\n\n";
        ++made;
    }
}

// The repository's working directory (clean, on main, no commit-graph file).
inline std::filesystem::path generated_repository(const GeneratedShape& shape = {}) {
    namespace fs = std::filesystem;
    const fs::path dir = "/tmp/gc-bench-generated-f" + std::to_string(shape.files) + "-c" + std::to_string(shape.commits);
    const fs::path repo = dir / "repo";
    // The marker is the last thing written, so a directory without it comes from an interrupted or
    // failed run and is rebuilt from nothing.
    if (fs::exists(dir / "ready")) return repo;
    std::cerr << "generating " << repo << " (once; kept for later runs)...\n";
    fs::remove_all(dir);
    fs::create_directories(repo);
    const std::string r = repo.string();
    run({"git", "init", "-q", "-b", "main"}, r);
    write_generated_import(dir / "import.txt", shape);
    // The stream file was closed when write_generated_import returned, so git reads all of it here
    // as standard input.
    run({"git", "fast-import", "--quiet"}, r, "/dev/null", (dir / "import.txt").string());
    fs::remove(dir / "import.txt");
    // fast-import creates objects and refs but leaves the index and working tree alone; this fills
    // both.
    run({"git", "checkout", "-q", "-f", "main"}, r);
    // The side commits stay reachable through the merges. A shape too small for a merge round has
    // no such branch, and run throws here.
    run({"git", "branch", "-q", "-D", "side"}, r);
    run({"git", "branch", "-q", "feature", "main~40"}, r);
    run({"git", "remote", "add", "origin", r}, r);
    // Nothing is fetched from origin, so its tracking ref is set by hand. It must exist before the
    // next command can make it the upstream, and with the default shape it leaves main three
    // commits ahead.
    run({"git", "update-ref", "refs/remotes/origin/main", "main~3"}, r);
    run({"git", "branch", "-q", "--set-upstream-to", "origin/main", "main"}, r);
    std::ofstream(dir / "ready") << "ok\n";
    return repo;
}

}  // namespace bench
