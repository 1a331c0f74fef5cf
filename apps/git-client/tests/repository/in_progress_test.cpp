// Operations while git has a rebase, cherry-pick, revert, patch series, merge
// or bisection in progress, compared with what git does in the same state.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "repository/operations.hpp"
#include "repository/snapshot.hpp"
#include "repository/stash_and_branch_checks.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string outcome(const OpResult& r) { return r ? std::string() : r.error().message; }
std::string outcome(const ShortIdResult& r) { return r ? std::string() : r.error().message; }

// main: a.txt "1" then "main"; side: a.txt "side" by another author; branch
// "other" at the first commit.
void two_sides(const fs::path& d) {
    git_init(d);
    commit_file(d, "a.txt", "1\n", "one");
    git(d, {"branch", "other"});
    git(d, {"checkout", "-q", "-b", "side"});
    write_file(d / "a.txt", "side\n");
    git(d, {"-c", "user.name=Picked Author", "-c", "user.email=picked@example.org", "commit", "-q", "-am", "side"});
    git(d, {"checkout", "-q", "main"});
    commit_file(d, "a.txt", "main\n", "main");
}

void stopped_rebase(const fs::path& d) {
    two_sides(d);
    git(d, {"checkout", "-q", "side"});
    git_result(d, {"rebase", "main"});
}
void stopped_cherry_pick(const fs::path& d) {
    two_sides(d);
    git_result(d, {"cherry-pick", "side"});
}
// A cherry-pick of a range (a sequence) stopped on its only pick.
void stopped_cherry_pick_range(const fs::path& d) {
    two_sides(d);
    git_result(d, {"cherry-pick", "other..side"});
}
// A sequence of two picks whose first, conflicted, was resolved and committed
// with git: the sequence goes on, without CHERRY_PICK_HEAD.
void between_picks(const fs::path& d) {
    two_sides(d);
    git(d, {"checkout", "-q", "side"});
    commit_file(d, "b.txt", "b\n", "b");
    git(d, {"checkout", "-q", "main"});
    git_result(d, {"cherry-pick", "other..side"});
    write_file(d / "a.txt", "resolved\n");
    git(d, {"add", "a.txt"});
    git(d, {"commit", "-q", "--no-edit"});
}
void stopped_revert(const fs::path& d) {
    two_sides(d);
    commit_file(d, "a.txt", "later\n", "later");
    git_result(d, {"revert", "--no-edit", "HEAD~1"});
}
void stopped_patches(const fs::path& d) {
    two_sides(d);
    write_file(d / "patch", git(d, {"format-patch", "-1", "--stdout", "side"}));
    git_result(d, {"am", "patch"});
}
void stopped_merge(const fs::path& d) {
    two_sides(d);
    git_result(d, {"merge", "side"});
}
void bisecting(const fs::path& d) {
    two_sides(d);
    git(d, {"bisect", "start", "main", "other"});
}

struct StateCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    const char* refusal;  // our answer to a branch switch or a stash; empty when allowed
};

class WhileInProgress : public ::testing::TestWithParam<StateCase> {};

// A branch switch ends where `git switch` ends; the refusal names the state and the way out.
TEST_P(WhileInProgress, BranchSwitchAsGitSwitch) {
    const StateCase& c = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    c.arrange(ours);
    fs::copy(ours, theirs, fs::copy_options::recursive);
    const std::string head = git(ours, {"rev-parse", "HEAD"});
    const std::string status = git(ours, {"status", "--porcelain"});

    const bool git_ok = git_result(theirs, {"switch", "-q", "other"}).exit_code == 0;
    EXPECT_EQ(outcome(checkout_branch(ours.string(), "other")), c.refusal);
    EXPECT_EQ(git_ok, std::string(c.refusal).empty());
    EXPECT_EQ(git(ours, {"rev-parse", "HEAD"}), git(theirs, {"rev-parse", "HEAD"}));
    if (!git_ok) {
        EXPECT_EQ(git(ours, {"status", "--porcelain"}), status);
        // Creating and switching is refused before the branch exists, as `git switch -c` does.
        EXPECT_EQ(outcome(create_branch(ours.string(), "fresh", std::nullopt, true)), c.refusal);
        EXPECT_NE(git_result(theirs, {"switch", "-q", "-c", "fresh"}).exit_code, 0);
        EXPECT_EQ(git_result(ours, {"rev-parse", "-q", "--verify", "refs/heads/fresh"}).exit_code, 1);
    }
}

// Stashing would drop the state (a stash cannot hold it) or mix into a rebase's commits: refused.
TEST_P(WhileInProgress, StashRefusedWithTheState) {
    const StateCase& c = GetParam();
    TempDir root;
    const fs::path d = root / "repo";
    fs::create_directories(d);
    c.arrange(d);
    write_file(d / "loose.txt", "loose\n");
    git(d, {"add", "loose.txt"});
    const std::string status = git(d, {"status", "--porcelain"});
    const std::string saved = outcome(save_stash(d.string(), "wip"));
    if (std::string(c.refusal).empty()) {
        EXPECT_EQ(saved, "");
        return;
    }
    EXPECT_EQ(saved, c.refusal);
    EXPECT_EQ(git(d, {"stash", "list"}), "");
    EXPECT_EQ(git(d, {"status", "--porcelain"}), status);
}

INSTANTIATE_TEST_SUITE_P(
    States, WhileInProgress,
    ::testing::Values(
        StateCase{"rebase", stopped_rebase,
                  "A rebase is in progress; finish or abort it with git first (git rebase --continue or --abort)"},
        StateCase{"cherry_pick", stopped_cherry_pick,
                  "A cherry-pick is in progress; commit the resolution or abort it with git first "
                  "(git cherry-pick --abort)"},
        StateCase{"between_picks", between_picks,
                  "A cherry-pick is in progress; commit the resolution or abort it with git first "
                  "(git cherry-pick --abort)"},
        StateCase{"revert", stopped_revert,
                  "A revert is in progress; commit the resolution or abort it with git first (git revert --abort)"},
        StateCase{"am", stopped_patches,
                  "Patches are being applied (git am); finish or abort it with git first (git am --continue or "
                  "--abort)"},
        StateCase{"merge", stopped_merge, "A merge is in progress; commit or abort it first"},
        StateCase{"bisect", bisecting, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Applying a stash in the middle of a rebase would mix it into the commits being replayed.
TEST(WhileInProgressApply, StashApplyRefusedDuringARebase) {
    TempDir root;
    const fs::path d = root / "repo";
    fs::create_directories(d);
    two_sides(d);
    write_file(d / "b.txt", "stashed\n");
    git(d, {"add", "b.txt"});
    git(d, {"stash", "-q"});
    git(d, {"checkout", "-q", "side"});
    git_result(d, {"rebase", "main"});
    const std::string status = git(d, {"status", "--porcelain"});
    EXPECT_EQ(outcome(apply_stash(d.string(), 0)),
              "A rebase is in progress; finish or abort it with git first (git rebase --continue or --abort)");
    EXPECT_EQ(git(d, {"status", "--porcelain"}), status);
    EXPECT_FALSE(fs::exists(d / "b.txt"));
}

struct ConcludeCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
};

class ConcludingCommit : public ::testing::TestWithParam<ConcludeCase> {};

// With the conflict resolved and staged, our commit ends where `git commit` ends: same
// parents, tree, author (a cherry-pick keeps the picked commit's), state files removed.
TEST_P(ConcludingCommit, EndsWhereGitCommitEnds) {
    const ConcludeCase& c = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    c.arrange(ours);
    write_file(ours / "a.txt", "resolved\n");
    git(ours, {"add", "a.txt"});
    fs::copy(ours, theirs, fs::copy_options::recursive);

    EXPECT_EQ(outcome(commit_staged(ours.string(), "concluded\n")), "");
    ASSERT_EQ(git_result(theirs, {"commit", "-q", "-m", "concluded"}).exit_code, 0);
    // Only a picked commit's author date is fixed; a new one is the moment of each commit.
    const char* author = std::string(c.name).starts_with("cherry_pick") ? "%an <%ae> %ad" : "%an <%ae>";
    for (const char* format : {"%P", "%T", author}) {
        EXPECT_EQ(git_line(ours, {"log", "-1", std::string("--format=") + format}),
                  git_line(theirs, {"log", "-1", std::string("--format=") + format}))
            << format;
    }
    for (const char* file :
         {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "MERGE_MSG", "rebase-merge", "sequencer"}) {
        EXPECT_EQ(fs::exists(ours / ".git" / file), fs::exists(theirs / ".git" / file)) << file;
    }
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
    // The long form names an operation still in progress.
    EXPECT_EQ(git(ours, {"status"}), git(theirs, {"status"}));
}

INSTANTIATE_TEST_SUITE_P(States, ConcludingCommit,
                         ::testing::Values(ConcludeCase{"cherry_pick", stopped_cherry_pick},
                                           ConcludeCase{"cherry_pick_range", stopped_cherry_pick_range},
                                           ConcludeCase{"revert", stopped_revert},
                                           ConcludeCase{"rebase", stopped_rebase}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnstagingAll : public ::testing::TestWithParam<ConcludeCase> {};

// Unstage all (a mixed reset to HEAD) with the conflict resolved and another
// file staged ends where `git reset` ends: a rebase, a patch series, a
// bisection and a sequence keep their state; a merge or a pick is dropped.
TEST_P(UnstagingAll, EndsWhereGitResetEnds) {
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    GetParam().arrange(ours);
    if (!git(ours, {"ls-files", "-u"}).empty()) {
        write_file(ours / "a.txt", "resolved\n");
        git(ours, {"add", "a.txt"});
    }
    write_file(ours / "loose.txt", "loose\n");
    git(ours, {"add", "loose.txt"});
    fs::copy(ours, theirs, fs::copy_options::recursive);

    EXPECT_EQ(outcome(unstage_all(ours.string())), "");
    git(theirs, {"reset", "-q"});
    for (const char* file : {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "MERGE_MSG", "rebase-merge", "rebase-apply",
                             "sequencer", "BISECT_LOG"}) {
        EXPECT_EQ(fs::exists(ours / ".git" / file), fs::exists(theirs / ".git" / file)) << file;
    }
    EXPECT_EQ(git(ours, {"status"}), git(theirs, {"status"}));
}

INSTANTIATE_TEST_SUITE_P(States, UnstagingAll,
                         ::testing::Values(ConcludeCase{"rebase", stopped_rebase},
                                           ConcludeCase{"cherry_pick", stopped_cherry_pick},
                                           ConcludeCase{"cherry_pick_range", stopped_cherry_pick_range},
                                           ConcludeCase{"between_picks", between_picks},
                                           ConcludeCase{"revert", stopped_revert},
                                           ConcludeCase{"am", stopped_patches},
                                           ConcludeCase{"merge", stopped_merge},
                                           ConcludeCase{"bisect", bisecting}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeldBranchCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    const char* branch;
    const char* refusal;  // empty when git deletes it too
};

class DeletingAHeldBranch : public ::testing::TestWithParam<HeldBranchCase> {};

// git counts the branch a rebase will update, or a bisection returns to, as
// checked out and refuses to delete it; a branch merely picked from may go.
TEST_P(DeletingAHeldBranch, EndsWhereGitBranchDeleteEnds) {
    const HeldBranchCase& c = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    c.arrange(ours);
    fs::copy(ours, theirs, fs::copy_options::recursive);
    EXPECT_EQ(outcome(delete_branch(ours.string(), c.branch)), c.refusal);
    const bool git_deleted = git_result(theirs, {"branch", "-D", c.branch}).exit_code == 0;
    EXPECT_EQ(git_deleted, std::string(c.refusal).empty());
    EXPECT_EQ(git(ours, {"branch", "--list", c.branch}), git(theirs, {"branch", "--list", c.branch}));
}

INSTANTIATE_TEST_SUITE_P(
    States, DeletingAHeldBranch,
    ::testing::Values(HeldBranchCase{"rebase", stopped_rebase, "side", "cannot delete branch side: it is being rebased"},
                      HeldBranchCase{"bisect",
                                     [](const fs::path& d) {
                                         bisecting(d);
                                         // As bisection leaves HEAD, at a commit to test.
                                         git(d, {"checkout", "-q", "--detach", "other"});
                                     },
                                     "main", "cannot delete branch main: it is being bisected"},
                      HeldBranchCase{"cherry_pick", stopped_cherry_pick, "side", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The message a stopped merge prepares comes without its comment lines, as
// git's editor leaves it: they start with core.commentChar.
TEST(PreparedMessage, CommentLinesGoAsGitStripsThem) {
    for (const char* comment_char : {"", ";", "auto"}) {
        TempDir root;
        const fs::path d = root / "repo";
        fs::create_directories(d);
        two_sides(d);
        if (*comment_char != '\0') git(d, {"config", "core.commentChar", comment_char});
        git_result(d, {"merge", "side"});
        auto snapshot = load_snapshot(d.string());
        ASSERT_TRUE(snapshot);
        ASSERT_TRUE(snapshot->state.message) << comment_char;
        EXPECT_EQ(*snapshot->state.message,
                  git(d, {"stripspace", "--strip-comments"}, read_file(d / ".git" / "MERGE_MSG")))
            << comment_char;
    }
}

}  // namespace
