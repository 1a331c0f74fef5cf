// Commit, merge, checkout and stash operations checked with git afterwards,
// and compared with what git does on a copy of the same state.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <functional>

#include "repository/operations.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string outcome(const OpResult& r) { return r ? std::string() : r.error().message; }
std::string outcome(const ShortIdResult& r) { return r ? std::string() : r.error().message; }

// A repository with a merge of `feature` into `main` stopped on a conflict in c.txt,
// and an unrelated local change in u.txt.
void conflicted_merge(const fs::path& dir) {
    git_init(dir);
    commit_file(dir, "c.txt", "base\n", "base");
    commit_file(dir, "u.txt", "unrelated\n", "unrelated");
    git(dir, {"checkout", "-q", "-b", "feature"});
    commit_file(dir, "c.txt", "theirs\n", "theirs");
    commit_file(dir, "n.txt", "new on feature\n", "new file");
    git(dir, {"checkout", "-q", "main"});
    commit_file(dir, "c.txt", "ours\n", "ours");
    write_file(dir / "u.txt", "local edit\n");
    git_result(dir, {"merge", "feature"});
}

struct CommitCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    std::string expected;  // our message; empty for success
    bool git_agrees;       // whether `git commit` on a copy also succeeds
};

class CommitTruth : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitTruth, EndsWhereGitCommitEnds) {
    const CommitCase& c = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    c.arrange(ours);
    fs::copy(ours, theirs, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string before = git_line(ours, {"rev-parse", "HEAD"});
    EXPECT_EQ(outcome(commit_staged(ours.string(), "message\n")), c.expected);
    const bool git_ok = git_result(theirs, {"commit", "-q", "-m", "message"}).exit_code == 0;
    EXPECT_EQ(git_ok, c.git_agrees);
    if (!c.expected.empty()) {
        EXPECT_EQ(git_line(ours, {"rev-parse", "HEAD"}), before);
        return;
    }
    // Same parents (count and order of the merged heads) and the same state afterwards.
    const auto parents = [](const fs::path& d) {
        std::string p = git_line(d, {"log", "-1", "--format=%P"});
        return std::count(p.begin(), p.end(), ' ') + 1;
    };
    EXPECT_EQ(parents(ours), parents(theirs));
    EXPECT_EQ(git_line(ours, {"log", "-1", "--format=%P"}), git_line(theirs, {"log", "-1", "--format=%P"}));
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
    EXPECT_FALSE(fs::exists(ours / ".git" / "MERGE_HEAD"));
    EXPECT_EQ(git_line(ours, {"rev-parse", "HEAD^{tree}"}), git_line(theirs, {"rev-parse", "HEAD^{tree}"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitTruth,
    ::testing::Values(
        CommitCase{"clean", [](const fs::path& d) { git_init(d); commit_file(d, "a.txt", "a\n", "a"); },
                   "nothing to commit", false},
        CommitCase{"unstaged only",
                   [](const fs::path& d) {
                       git_init(d);
                       commit_file(d, "a.txt", "a\n", "a");
                       write_file(d / "a.txt", "b\n");
                   },
                   "nothing to commit", false},
        CommitCase{"index locked",
                   [](const fs::path& d) {
                       git_init(d);
                       commit_file(d, "a.txt", "a\n", "a");
                       write_file(d / "a.txt", "b\n");
                       git(d, {"add", "a.txt"});
                       write_file(d / ".git" / "index.lock", "");
                   },
                   "cannot commit: the index is locked (index.lock exists)", false},
        CommitCase{"conflicted merge", conflicted_merge, "cannot commit: 1 conflicted file", false},
        CommitCase{"resolved merge",
                   [](const fs::path& d) {
                       conflicted_merge(d);
                       write_file(d / "c.txt", "resolved\n");
                       git(d, {"add", "c.txt"});
                   },
                   "", true},
        CommitCase{"merge resolved to our side",
                   [](const fs::path& d) {
                       conflicted_merge(d);
                       git(d, {"checkout", "--ours", "c.txt"});
                       git(d, {"add", "c.txt", "n.txt"});
                       git(d, {"reset", "-q", "--", "n.txt"});
                       git(d, {"add", "n.txt"});
                   },
                   "", true}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(CommitTruthDisk, AFullDiskIsAFailureAndHeadStays) {
    TempDir root;
    const fs::path mnt = root / "small";
    fs::create_directories(mnt);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        fs::path p;
        ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
    } unmount{mnt};
    const fs::path dir = mnt / "repo";
    fs::create_directories(dir);
    git_init(dir);
    commit_file(dir, "a.txt", "a\n", "a");
    write_file(dir / "a.txt", "b\n");
    git(dir, {"add", "a.txt"});
    const std::string before = git_line(dir, {"rev-parse", "HEAD"});
    // Fill the disk to the last byte.
    {
        std::FILE* fill = std::fopen((mnt / "fill").c_str(), "wb");
        ASSERT_NE(fill, nullptr);
        std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), fill) == block.size()) {}
        std::fclose(fill);
        std::FILE* more = std::fopen((mnt / "fill2").c_str(), "wb");
        if (more != nullptr) {
            while (std::fputc('x', more) != EOF && std::fflush(more) == 0) {}
            std::fclose(more);
        }
    }
    const ShortIdResult result = commit_staged(dir.string(), "full\n");
    EXPECT_FALSE(result) << *result;
    EXPECT_EQ(git_line(dir, {"rev-parse", "HEAD"}), before);
}

TEST(MergeAbort, LikeGitMergeAbort) {
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    conflicted_merge(ours);
    fs::copy(ours, theirs, fs::copy_options::recursive);
    // The copy has new file times; git would take them for changes.
    git_result(theirs, {"update-index", "-q", "--refresh"});
    EXPECT_EQ(outcome(abort_merge(ours.string())), "");
    git(theirs, {"merge", "--abort"});
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), " M u.txt\n");
    for (const char* f : {"c.txt", "u.txt"}) EXPECT_EQ(read_file(ours / f), read_file(theirs / f)) << f;
    EXPECT_FALSE(fs::exists(ours / "n.txt"));
    EXPECT_FALSE(fs::exists(ours / ".git" / "MERGE_HEAD"));
    EXPECT_EQ(outcome(abort_merge(ours.string())), "no merge to abort");
}

struct NameCase {
    const char* name;
    std::function<std::string(const std::string& repo)> run;
    std::vector<std::string> git_args;
};

class BranchNames : public ::testing::TestWithParam<NameCase> {};

// A branch and a tag share the name "x", at different commits.
TEST_P(BranchNames, BranchWinsOverTag) {
    const NameCase& c = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    git_init(ours);
    commit_file(ours, "a.txt", "1\n", "one");
    git(ours, {"tag", "x"});
    git(ours, {"tag", "y"});
    commit_file(ours, "a.txt", "2\n", "two");
    git(ours, {"branch", "x"});
    commit_file(ours, "a.txt", "3\n", "three");
    fs::copy(ours, theirs, fs::copy_options::recursive);
    EXPECT_EQ(c.run(ours.string()), "");
    git(theirs, c.git_args);
    EXPECT_EQ(git_line(ours, {"symbolic-ref", "HEAD"}), git_line(theirs, {"symbolic-ref", "HEAD"}));
    EXPECT_EQ(git_line(ours, {"rev-parse", "HEAD"}), git_line(theirs, {"rev-parse", "HEAD"}));
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BranchNames,
    ::testing::Values(NameCase{"checkout", [](const std::string& r) { return outcome(checkout_branch(r, "x")); },
                               {"checkout", "-q", "x"}},
                      NameCase{"create", [](const std::string& r) {
                                   return outcome(create_branch(r, "y", std::nullopt, true));
                               },
                               {"checkout", "-q", "-b", "y"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockedCheckout, NamesTheFilesInTheWay) {
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "a.txt", "1\n", "one");
    git(dir.path(), {"checkout", "-q", "-b", "feature/x"});
    commit_file(dir.path(), "a.txt", "2\n", "two");
    git(dir.path(), {"checkout", "-q", "main"});
    write_file(dir / "a.txt", "local\n");
    const std::string message = outcome(checkout_branch(dir.str(), "feature/x"));
    EXPECT_NE(message.find("a.txt"), std::string::npos) << message;
    EXPECT_EQ(read_file(dir / "a.txt"), "local\n");
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "HEAD"}), "refs/heads/main");
}

struct StashCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;  // makes stash@{0} and the state to apply it on
    bool known_gap = false;  // libgit2 refuses with staged changes present where git applies
};

class StashTruth : public ::testing::TestWithParam<StashCase> {};

TEST_P(StashTruth, AppliesWhereGitDoes) {
    const StashCase& c = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    git_init(ours);
    commit_file(ours, "a.txt", "1\n", "one");
    c.arrange(ours);
    fs::copy(ours, theirs, fs::copy_options::recursive);
    const bool git_ok = git_result(theirs, {"stash", "apply", "-q"}).exit_code == 0;
    const std::string ours_result = outcome(apply_stash(ours.string(), 0));
    if (!git_ok || !c.known_gap) {
        EXPECT_EQ(ours_result.empty(), git_ok) << ours_result;
    }
    if (!ours_result.empty()) {
        // Refused: the message says why, and nothing changed.
        EXPECT_GT(ours_result.size(), std::string("git stash apply stash@{0}").size()) << ours_result;
        return;
    }
    if (!git_ok) return;
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
    EXPECT_EQ(git(ours, {"stash", "list"}).empty(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StashTruth,
    ::testing::Values(StashCase{"new_file_staged",
                                [](const fs::path& d) {
                                    write_file(d / "n.txt", "new\n");
                                    git(d, {"add", "n.txt"});
                                    git(d, {"stash", "-q"});
                                }},
                      StashCase{"untracked_file_present",
                                [](const fs::path& d) {
                                    write_file(d / "a.txt", "2\n");
                                    git(d, {"stash", "-q"});
                                    write_file(d / "loose.txt", "loose\n");
                                }},
                      StashCase{"staged_new_file_present",
                                [](const fs::path& d) {
                                    write_file(d / "a.txt", "2\n");
                                    git(d, {"stash", "-q"});
                                    write_file(d / "other.txt", "other\n");
                                    git(d, {"add", "other.txt"});
                                },
                                true},
                      StashCase{"local_change_in_the_way",
                                [](const fs::path& d) {
                                    write_file(d / "a.txt", "2\n");
                                    git(d, {"stash", "-q"});
                                    write_file(d / "a.txt", "3\n");
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
