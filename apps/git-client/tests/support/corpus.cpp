/*
 * Finds history bundles on disk and turns one of them into a clone for tests. cargo_clone gets the
 * path from corpus_bundle, reads the bundle's heads to choose a branch, then clones it and keeps
 * the result for the rest of the process, including the result that there is no bundle.
 */
#include "support/corpus.hpp"

#include <cstdlib>
#include <memory>

#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

std::optional<std::filesystem::path> corpus_bundle(const std::string& file) {
    if (const char* dir = std::getenv("GC_CORPUS_DIR")) {
        const auto candidate = std::filesystem::path(dir) / file;
        if (std::filesystem::exists(candidate)) return candidate;
        // A set variable is final: a file missing there does not start the search through the
        // parent directories.
        return std::nullopt;
    }
    std::error_code ec;
    for (auto dir = std::filesystem::current_path(ec); !ec && !dir.empty(); dir = dir.parent_path()) {
        const auto candidate = dir / "shared" / "corpus" / file;
        if (std::filesystem::exists(candidate, ec)) return candidate;
        // The root is its own parent, so without this the walk would never end.
        if (dir == dir.parent_path()) break;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> cargo_clone() {
    static const auto clone = []() -> std::optional<std::filesystem::path> {
        const auto bundle = corpus_bundle("cargo-history.bundle");
        if (!bundle) return std::nullopt;
        // Lives until the program ends, so every test shares one clone.
        static TempDir dir("gc-cargo");
        const auto work = dir.path() / "cargo";
        // The bundle's default branch, whatever the clone's own default would be.
        const auto heads = git_result(dir.path(), {"bundle", "list-heads", bundle->string()});
        std::string branch = "master";
        // The leading space matches the gap between id and ref name in the listing. main is chosen
        // only when master is absent.
        if (heads.out.find(" refs/heads/master") == std::string::npos &&
            heads.out.find(" refs/heads/main") != std::string::npos) {
            branch = "main";
        }
        git(dir.path(), {"clone", "--quiet", "--branch", branch, bundle->string(), work.string()});
        return work;
    }();
    return clone;
}

}  // namespace test_support
