// Discards never write outside the working tree: symbolic links on the way
// are replaced or refused, never followed. Each case is also run through git
// on a copy of the same state, and the outside files are compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <functional>
#include <vector>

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

// Names that are no patterns: each operation acts on exactly that file, as git with literal
// pathspecs does on a copy, and a name that matches nothing is reported.
class LiteralPaths : public ::testing::TestWithParam<std::string> {};

TEST_P(LiteralPaths, DiscardAndUnstageActOnTheNamedFileOnly) {
    const std::string name = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    git_init(ours);
    // Files the name would match if it were read as a pattern or unescaped.
    const std::vector<std::string> files{name, "ab.txt", "a.txt", "xay.txt", "t", "q1.txt", "dirsub/f.txt"};
    for (const std::string& f : files) {
        fs::create_directories((ours / f).parent_path());
        write_file(ours / f, "one\n");
    }
    git(ours, {"add", "-A"});
    git(ours, {"commit", "-qm", "files"});
    for (const std::string& f : files) write_file(ours / f, "changed\n");
    fs::copy(ours, theirs, fs::copy_options::recursive);

    EXPECT_EQ(outcome(discard_file(ours.string(), name)), "");
    git(theirs, {"--literal-pathspecs", "checkout", "--", name});
    EXPECT_EQ(read_file(ours / name), "one\n");
    EXPECT_EQ(git(ours, {"status", "--porcelain", "-z"}), git(theirs, {"status", "--porcelain", "-z"}));

    // Staged and unstaged again: the index entry of exactly this file returns to HEAD.
    write_file(ours / name, "staged\n");
    write_file(theirs / name, "staged\n");
    git(ours, {"add", "-A"});
    git(theirs, {"add", "-A"});
    EXPECT_EQ(outcome(unstage_file(ours.string(), name)), "");
    git(theirs, {"--literal-pathspecs", "reset", "-q", "--", name});
    EXPECT_EQ(git(ours, {"diff", "--cached", "--name-only", "-z"}), git(theirs, {"diff", "--cached", "--name-only", "-z"}));
    EXPECT_EQ(git(ours, {"status", "--porcelain", "-z"}), git(theirs, {"status", "--porcelain", "-z"}));
    EXPECT_EQ(outcome(unstage_file(ours.string(), name)), "nothing staged at " + name);
}

INSTANTIATE_TEST_SUITE_P(Names, LiteralPaths,
                         ::testing::Values("a\\b.txt", "t ", " t", "x*y.txt", "[ab].txt", "q?.txt", "dir\\sub/f.txt",
                                           "tab\tname", "two\\\\back"),
                         [](const auto& info) {
                             std::string n;
                             for (unsigned char ch : info.param) n += std::isalnum(ch) ? char(ch) : '_';
                             return n + std::to_string(info.index);
                         });

TEST(LiteralPathsAbsent, NamesMatchingNothingAreReported) {
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "t ", "two\n", "trailing space");
    EXPECT_EQ(outcome(unstage_file(dir.str(), "t")), "nothing staged at t");
    EXPECT_EQ(outcome(discard_file(dir.str(), "absent.txt")), "nothing to discard at absent.txt");
}

}  // namespace
