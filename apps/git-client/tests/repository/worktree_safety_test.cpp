// Discards never write outside the working tree: symbolic links on the way
// are replaced or refused, never followed. Each case is also run through git
// on a copy of the same state, and the outside files are compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "repository/operations.hpp"
#include "repository/snapshot.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string kOutside = "outside content\n";

struct LinkCase {
    const char* name;
    // Turns the committed repository into the state under test; `outside` is a folder beyond it.
    std::function<void(const fs::path& repo, const fs::path& outside)> arrange;
    // Our operation; absent result text means success is expected.
    std::function<std::string(const std::string& repo)> run;
    std::vector<std::string> git_args;  // the same operation through git, empty when git has none
};

std::string outcome(const OpResult& r) { return r ? std::string() : r.error().message; }

FileDiff seen_unstaged(const std::string& repo, const std::string& path) {
    auto snapshot = load_snapshot(repo);
    if (!snapshot) return {};
    auto it = snapshot->diffs.find(DiffKey{path, false});
    return it == snapshot->diffs.end() ? FileDiff{} : it->second;
}

void link_dir(const fs::path& repo, const fs::path& outside) {
    fs::remove_all(repo / "d");
    fs::create_symlink(outside, repo / "d");
}

void link_file(const fs::path& repo, const fs::path& outside) {
    fs::remove(repo / "f.txt");
    fs::create_symlink(outside / "file.txt", repo / "f.txt");
}

const std::vector<LinkCase>& link_cases() {
    static const std::vector<LinkCase> cases{
        {"untracked link over a tracked directory", link_dir,
         [](const std::string& r) { return outcome(discard_file(r, "d")); }, {}},
        {"deleted file under a linked directory", link_dir,
         [](const std::string& r) { return outcome(discard_file(r, "d/file.txt")); },
         {"checkout", "--", "d/file.txt"}},
        {"tracked file replaced by a link", link_file,
         [](const std::string& r) { return outcome(discard_file(r, "f.txt")); }, {"checkout", "--", "f.txt"}},
        {"hunk of a deleted file under a linked directory", link_dir,
         [](const std::string& r) {
             return outcome(discard_hunk(r, "d/file.txt", 0, seen_unstaged(r, "d/file.txt")));
         },
         {}},
    };
    return cases;
}

class LinkSafety : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LinkSafety, NothingOutsideTheWorkingTreeChanges) {
    const LinkCase& c = link_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs", outside = root / "outside";
    for (const fs::path& dir : {ours, theirs}) {
        fs::create_directories(dir);
        git_init(dir);
        commit_file(dir, "d/file.txt", "tracked content\n", "dir");
        commit_file(dir, "f.txt", "tracked file\n", "file");
    }
    fs::create_directories(outside);
    write_file(outside / "file.txt", kOutside);
    c.arrange(ours, outside);
    c.arrange(theirs, outside);

    const std::string result = c.run(ours.string());
    EXPECT_EQ(read_file(outside / "file.txt"), kOutside) << result;
    EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "file.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    if (c.git_args.empty()) return;
    // Where git has the operation, we end where git ends.
    git(theirs, c.git_args);
    EXPECT_EQ(read_file(outside / "file.txt"), kOutside);
    EXPECT_EQ(result, "");
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkSafety, ::testing::Range<std::size_t>(0, 4));

// Names that are no patterns: each operation acts on exactly that file or says it did nothing.
TEST(LiteralPaths, DiscardAndUnstageActOnTheNamedFileOrSaySo) {
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "a\\b.txt", "one\n", "backslash");
    commit_file(dir.path(), "t ", "two\n", "trailing space");
    write_file(dir / "a\\b.txt", "changed\n");
    // libgit2 cannot name this file in a checkout; the discard says so and keeps it.
    EXPECT_EQ(outcome(discard_file(dir.str(), "a\\b.txt")), "git restore a\\b.txt left the file changed");
    EXPECT_EQ(read_file(dir / "a\\b.txt"), "changed\n");

    write_file(dir / "t ", "changed\n");
    git(dir.path(), {"add", "--", "t "});
    EXPECT_EQ(outcome(unstage_file(dir.str(), "t ")), "");
    EXPECT_EQ(git(dir.path(), {"diff", "--cached", "--name-only"}), "");

    EXPECT_EQ(outcome(unstage_file(dir.str(), "t")), "nothing staged at t");
    EXPECT_EQ(outcome(discard_file(dir.str(), "absent.txt")), "nothing to discard at absent.txt");
}

}  // namespace
