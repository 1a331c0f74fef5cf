// Commit, merge, checkout and stash operations checked with git afterwards,
// and compared with what git does on a copy of the same state.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "repository/operations.hpp"
#include "repository/stash_and_branch_checks.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Turns a result into text, empty on success, so that a table can hold the expected message as a
// plain string. The overload below does the same for a commit's result.
std::string outcome(const OpResult& r) { return r ? std::string() : r.error().message; }
std::string outcome(const ShortIdResult& r) { return r ? std::string() : r.error().message; }

// A repository with a merge of `feature` into `main` stopped on a conflict in c.txt,
// and an unrelated local change in u.txt.
void conflicted_merge(const fs::path& dir) {
    // c.txt differs on both branches in its one line, so the merge cannot settle it. n.txt exists
    // on feature alone and is merged into the index without conflict.
    git_init(dir);
    commit_file(dir, "c.txt", "base\n", "base");
    commit_file(dir, "u.txt", "unrelated\n", "unrelated");
    git(dir, {"checkout", "-q", "-b", "feature"});
    commit_file(dir, "c.txt", "theirs\n", "theirs");
    commit_file(dir, "n.txt", "new on feature\n", "new file");
    git(dir, {"checkout", "-q", "main"});
    commit_file(dir, "c.txt", "ours\n", "ours");
    // Edited last, so no commit takes it in. Neither branch changes u.txt after the split, so the
    // merge starts in spite of the local edit.
    write_file(dir / "u.txt", "local edit\n");
    // The merge stops on the conflict and exits non-zero, which is the state wanted here.
    git_result(dir, {"merge", "feature"});
}

// A starting state and how committing from it should end, for us and for git. The unnamed
// namespace keeps it apart from the struct of the same name in commit_hooks_test.cpp.
struct CommitCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    std::string expected;  // our message; empty for success
    bool git_agrees;       // whether `git commit` on a copy also succeeds
};

class CommitTruth : public ::testing::TestWithParam<CommitCase> {};

// The state is arranged once and then copied, so both sides start from the same commit ids, index
// and merge state. commit_staged runs on one and git commit on the other.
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
    // Holds the table to account as well: a case that git judges differently from what its row
    // says fails here.
    EXPECT_EQ(git_ok, c.git_agrees);
    // For a refusal it is enough that HEAD has not moved; there is no new commit to compare.
    if (!c.expected.empty()) {
        EXPECT_EQ(git_line(ours, {"rev-parse", "HEAD"}), before);
        return;
    }
    // Same parents (count and order of the merged heads) and the same state afterwards.
    const auto parents = [](const fs::path& d) {
        std::string p = git_line(d, {"log", "-1", "--format=%P"});
        // %P separates parents with a space, so one space means two parents. A root commit would
        // count as one too, but the commits compared here have parents.
        return std::count(p.begin(), p.end(), ' ') + 1;
    };
    EXPECT_EQ(parents(ours), parents(theirs));
    // The two new commits can differ in their times and so in their ids. Their parents were
    // copied, so those ids must match exactly, in the same order.
    EXPECT_EQ(git_line(ours, {"log", "-1", "--format=%P"}), git_line(theirs, {"log", "-1", "--format=%P"}));
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
    // A MERGE_HEAD left behind would turn the next commit into a merge as well.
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
                       // The change is not added, so the index still equals HEAD and there is
                       // nothing to commit.
                       write_file(d / "a.txt", "b\n");
                   },
                   "nothing to commit", false},
        CommitCase{"index locked",
                   [](const fs::path& d) {
                       git_init(d);
                       commit_file(d, "a.txt", "a\n", "a");
                       write_file(d / "a.txt", "b\n");
                       git(d, {"add", "a.txt"});
                       // Git treats the mere presence of this file as a lock, so it can be empty.
                       // A change is staged first, so the lock is the one thing in the way.
                       write_file(d / ".git" / "index.lock", "");
                   },
                   "cannot commit: the index is locked (index.lock exists)", false},
        CommitCase{"conflicted merge", conflicted_merge, "cannot commit: 1 conflicted file", false},
        CommitCase{"resolved merge",
                   [](const fs::path& d) {
                       conflicted_merge(d);
                       write_file(d / "c.txt", "resolved\n");
                       // Adding the file replaces its three conflict stages with one entry, which
                       // marks it as resolved.
                       git(d, {"add", "c.txt"});
                   },
                   "", true},
        CommitCase{"merge resolved to our side",
                   [](const fs::path& d) {
                       conflicted_merge(d);
                       git(d, {"checkout", "--ours", "c.txt"});
                       git(d, {"add", "c.txt", "n.txt"});
                       // n.txt leaves the index and is added again, ending as the same entry.
                       // c.txt equals HEAD by now, so n.txt is the one difference the merge commit
                       // brings.
                       git(d, {"reset", "-q", "--", "n.txt"});
                       git(d, {"add", "n.txt"});
                   },
                   "", true}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Test names cannot hold spaces: "index locked" becomes "index_locked".
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(CommitTruthDisk, AFullDiskIsAFailureAndHeadStays) {
    TempDir root;
    const fs::path mnt = root / "small";
    fs::create_directories(mnt);
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped there. The
    // small size lets the disk fill up quickly.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Declared after `root`, so it is destroyed first: the mount is gone before the temporary
    // folder is removed. It also runs when an ASSERT leaves the test early, and MNT_DETACH
    // unmounts even if something is still open.
    struct Unmount {
        fs::path p;
        ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
    } unmount{mnt};
    const fs::path dir = mnt / "repo";
    fs::create_directories(dir);
    git_init(dir);
    commit_file(dir, "a.txt", "a\n", "a");
    write_file(dir / "a.txt", "b\n");
    // Staged while there is still room, so the file's content is already stored and it is the
    // commit that runs out of space.
    git(dir, {"add", "a.txt"});
    const std::string before = git_line(dir, {"rev-parse", "HEAD"});
    // Fill the disk to the last byte.
    {
        std::FILE* fill = std::fopen((mnt / "fill").c_str(), "wb");
        ASSERT_NE(fill, nullptr);
        std::string block(4096, 'x');
        // Writes 4096 bytes at a time until a write comes up short.
        while (std::fwrite(block.data(), 1, block.size(), fill) == block.size()) {}
        std::fclose(fill);
        // A second file takes what the blocks could not use. Opening it may fail on a full disk,
        // hence the null check.
        std::FILE* more = std::fopen((mnt / "fill2").c_str(), "wb");
        if (more != nullptr) {
            // Each byte is flushed at once; left in the stdio buffer, it would seem to be written
            // although the disk is full.
            while (std::fputc('x', more) != EOF && std::fflush(more) == 0) {}
            std::fclose(more);
        }
    }
    const ShortIdResult result = commit_staged(dir.string(), "full\n");
    // *result is read just when the check fails, which is when there is an id to show.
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
    // Aborts on our side first and with git on the copy, then compares the two.
    EXPECT_EQ(outcome(abort_merge(ours.string())), "");
    git(theirs, {"merge", "--abort"});
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
    // The literal pins down what both should reach: the local edit of u.txt survives, unstaged,
    // and nothing else differs from HEAD.
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), " M u.txt\n");
    for (const char* f : {"c.txt", "u.txt"}) EXPECT_EQ(read_file(ours / f), read_file(theirs / f)) << f;
    // n.txt came in with the merge from feature, so aborting has to remove it again.
    EXPECT_FALSE(fs::exists(ours / "n.txt"));
    EXPECT_FALSE(fs::exists(ours / ".git" / "MERGE_HEAD"));
    // The first abort ended the merge, so a second one has to say so instead of resetting
    // anything.
    EXPECT_EQ(outcome(abort_merge(ours.string())), "no merge to abort");
}

// `run` does the operation on our copy and returns its message; git_args does the same on the
// other copy.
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
    // The tag x is at "one", the branch x at "two" and HEAD at "three", so where HEAD ends shows
    // which name was taken. The tag would also leave HEAD detached, with no symbolic ref.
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
                                   // The tag y must not stand in the way of a new branch y. With
                                   // no start point given, the branch begins at HEAD and is
                                   // checked out, as with checkout -b.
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
    // a.txt differs between the two branches, so switching would overwrite this edit.
    write_file(dir / "a.txt", "local\n");
    const std::string message = outcome(checkout_branch(dir.str(), "feature/x"));
    EXPECT_NE(message.find("a.txt"), std::string::npos) << message;
    // A refusal must leave both the edited file and the current branch alone.
    EXPECT_EQ(read_file(dir / "a.txt"), "local\n");
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "HEAD"}), "refs/heads/main");
}

// The name is more than a label: the test reads "in_the_way" and "refused" in it as meaning that
// git refuses. Renaming a case can change what is expected of it.
struct StashCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;  // makes stash@{0} and the state to apply it on
    bool conflicts = false;  // git applies, but leaves conflicts and exits non-zero
};

// Every file of the working tree with its bytes, .git left out.
std::map<std::string, std::string> worktree_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        // Matches .git at any depth, whether it is a folder or the small file inside a submodule.
        // Without the call below the iterator would still go down into the folder.
        if (it->path().filename() == ".git") {
            it.disable_recursion_pending();
            continue;
        }
        // Folders are not recorded, so an empty folder left on one side goes unnoticed by this
        // map.
        if (it->is_regular_file()) files[fs::relative(it->path(), dir).string()] = read_file(it->path());
    }
    return files;
}

// Each case runs as `apply` and as `pop`.
class StashTruth : public ::testing::TestWithParam<std::tuple<StashCase, bool>> {};

TEST_P(StashTruth, EndsWhereGitStashEnds) {
    // The parameter pairs a case with a flag that chooses between pop and apply.
    const auto& [c, pop] = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    git_init(ours);
    commit_file(ours, "a.txt", "1\n2\n3\n4\n5\n", "one");
    commit_file(ours, "b.txt", "b\n", "b");
    c.arrange(ours);
    fs::copy(ours, theirs, fs::copy_options::recursive);
    // -uall lists each untracked file by itself; by default git would name just the folder that
    // holds them.
    const std::string status_before = git(ours, {"status", "--porcelain", "-uall"});
    const auto files_before = worktree_files(ours);
    const std::string stashes_before = git(ours, {"stash", "list"});

    const bool git_ok = git_result(theirs, {"stash", pop ? "pop" : "apply", "-q"}).exit_code == 0;
    const std::string ours_result = outcome(pop ? pop_stash(ours.string(), 0) : apply_stash(ours.string(), 0));
    // An empty message from us has to go with exit code 0 from git, and a message with a failure.
    EXPECT_EQ(ours_result.empty(), git_ok) << ours_result;
    // Checks git against the table: success is expected unless the case is marked as conflicting
    // or its name says that it is refused.
    EXPECT_EQ(git_ok, !c.conflicts && std::string(c.name).find("in_the_way") == std::string::npos &&
                          std::string(c.name).find("refused") == std::string::npos);
    if (!git_ok && !c.conflicts) {
        // Refused: the message names the files in the way, and nothing changed.
        EXPECT_NE(ours_result.find(".txt"), std::string::npos) << ours_result;
        EXPECT_EQ(git(ours, {"status", "--porcelain", "-uall"}), status_before);
        EXPECT_EQ(worktree_files(ours), files_before);
        EXPECT_EQ(git(ours, {"stash", "list"}), stashes_before);
        return;
    }
    // A conflict is reported as a failure, yet the stash has been applied. The comparisons below
    // therefore still run and cover the conflicted files and index.
    if (c.conflicts) {
        EXPECT_NE(ours_result.find("conflicts in a.txt"), std::string::npos) << ours_result;
    }
    EXPECT_EQ(git(ours, {"status", "--porcelain", "-uall"}), git(theirs, {"status", "--porcelain", "-uall"}));
    // Status gives just letters; this compares the staged contents as well.
    EXPECT_EQ(git(ours, {"diff", "--cached"}), git(theirs, {"diff", "--cached"}));
    EXPECT_EQ(worktree_files(ours), worktree_files(theirs));
    // After a pop the entry should be gone, but a pop that ends in conflicts keeps it. Comparing
    // with git covers both.
    EXPECT_EQ(git(ours, {"stash", "list"}), git(theirs, {"stash", "list"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StashTruth,
    ::testing::Combine(
        ::testing::Values(
            StashCase{"new_file_staged",
                      [](const fs::path& d) {
                          write_file(d / "n.txt", "new\n");
                          git(d, {"add", "n.txt"});
                          // n.txt is not in HEAD, so it comes back staged even though the index is
                          // not asked for; a change to a tracked file comes back unstaged.
                          git(d, {"stash", "-q"});
                      }},
            StashCase{"untracked_file_present",
                      [](const fs::path& d) {
                          write_file(d / "a.txt", "2\n");
                          git(d, {"stash", "-q"});
                          // The stash does not hold loose.txt, so this untracked file is no
                          // obstacle and has to stay as it is.
                          write_file(d / "loose.txt", "loose\n");
                      }},
            StashCase{"staged_new_file_present",
                      [](const fs::path& d) {
                          write_file(d / "a.txt", "2\n");
                          git(d, {"stash", "-q"});
                          write_file(d / "other.txt", "other\n");
                          // The index differs from HEAD, but not in a file that the stash changes.
                          git(d, {"add", "other.txt"});
                      }},
            StashCase{"staged_change_same_file_merges",
                      [](const fs::path& d) {
                          write_file(d / "a.txt", "one\n2\n3\n4\n5\n");
                          git(d, {"stash", "-q"});
                          write_file(d / "a.txt", "1\n2\n3\n4\nfive\n");
                          git(d, {"add", "a.txt"});
                      }},
            StashCase{"unstaged_change_elsewhere",
                      [](const fs::path& d) {
                          write_file(d / "a.txt", "2\n");
                          git(d, {"stash", "-q"});
                          // This change is unstaged and in a file that the stash leaves alone, so
                          // it stays.
                          write_file(d / "b.txt", "local b\n");
                      }},
            StashCase{"stash_deletes_and_stages",
                      [](const fs::path& d) {
                          git(d, {"rm", "-q", "b.txt"});
                          write_file(d / "a.txt", "staged\n");
                          git(d, {"add", "a.txt"});
                          // The stash holds a staged deletion and a staged edit. Neither pop nor
                          // apply is given --index here, so what was staged is not restored as
                          // staged.
                          git(d, {"stash", "-q"});
                      }},
            StashCase{"untracked_stashed",
                      [](const fs::path& d) {
                          write_file(d / "u.txt", "untracked\n");
                          write_file(d / "a.txt", "2\n");
                          // With -u git stores untracked files in a third parent of the stash
                          // commit, so both the tracked and the untracked part have to be brought
                          // back.
                          git(d, {"stash", "-q", "-u"});
                      }},
            StashCase{"local_change_in_the_way",
                      [](const fs::path& d) {
                          write_file(d / "a.txt", "2\n");
                          git(d, {"stash", "-q"});
                          // a.txt has an unstaged edit and is also changed by the stash, so
                          // applying it would lose the edit.
                          write_file(d / "a.txt", "3\n");
                      }},
            StashCase{"untracked_in_the_way_of_added_file",
                      [](const fs::path& d) {
                          write_file(d / "n.txt", "new\n");
                          git(d, {"add", "n.txt"});
                          git(d, {"stash", "-q"});
                          // The stash adds n.txt where an untracked file now stands.
                          write_file(d / "n.txt", "mine\n");
                      }},
            StashCase{"untracked_stashed_in_the_way",
                      [](const fs::path& d) {
                          write_file(d / "u.txt", "untracked\n");
                          git(d, {"stash", "-q", "-u"});
                          // The stash holds nothing but an untracked file here, so the obstacle
                          // has to be found in that part of it.
                          write_file(d / "u.txt", "mine\n");
                      }},
            StashCase{"file_in_the_way_of_untracked_folder",
                      [](const fs::path& d) {
                          write_file(d / "a.txt", "2\n");
                          write_file(d / "d.txt/u.txt", "untracked\n");
                          git(d, {"stash", "-q", "-u"});
                          // The stash needs a folder named d.txt, where a file now stands. It also
                          // changes a.txt, so a refusal that came after writing a.txt would show
                          // in the file comparison.
                          write_file(d / "d.txt", "mine\n");
                      }},
            StashCase{"refused_while_conflicted",
                      [](const fs::path& d) {
                          write_file(d / "b.txt", "stashed b\n");
                          git(d, {"stash", "-q"});
                          git(d, {"checkout", "-q", "-b", "side"});
                          commit_file(d, "a.txt", "side\n", "side");
                          git(d, {"checkout", "-q", "main"});
                          commit_file(d, "a.txt", "main\n", "main");
                          // a.txt is left conflicted although the stash changes just b.txt: an
                          // unmerged index is reason enough to refuse.
                          git_result(d, {"merge", "side"});
                      }},
            StashCase{"staged_change_same_line_conflicts",
                      [](const fs::path& d) {
                          write_file(d / "a.txt", "stashed\n2\n3\n4\n5\n");
                          git(d, {"stash", "-q"});
                          write_file(d / "a.txt", "staged\n2\n3\n4\n5\n");
                          git(d, {"add", "a.txt"});
                      },
                      true},
            StashCase{"conflict_with_a_commit",
                      [](const fs::path& d) {
                          write_file(d / "a.txt", "stashed\n");
                          write_file(d / "b.txt", "stashed b\n");
                          git(d, {"stash", "-q"});
                          // Here the other side of the conflict is a commit, not a staged change.
                          // b.txt from the same stash still merges cleanly.
                          commit_file(d, "a.txt", "committed\n", "later");
                      },
                      true}),
        ::testing::Bool()),
    [](const auto& info) {
        // The flag ends up in the name, for example "new_file_staged_pop", so the two runs of a
        // case have different names.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_pop" : "_apply");
    });

// In a sparse checkout the files left out stay left out: a stash of the files
// checked out is popped as git pops it; what would stash or change the others
// is refused before anything is written.
TEST(SparseStash, FilesOutsideTheCheckoutAreLeftAlone) {
    // `run` does the operation under test. A null refusal means that the result is compared with
    // git's; otherwise the message must begin with the given text and nothing may change.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;  // the sparse checkout, and stash@{0} unless refused
        std::function<std::string(const std::string&)> run;
        const char* refusal;  // start of our message; null: ends where `git stash pop` ends
    };
    const auto edit_in = [](const fs::path& d) {
        // Keeps the folder `in` checked out. out/b.txt leaves the disk but stays in the index,
        // marked skip-worktree.
        git(d, {"sparse-checkout", "set", "in"});
        write_file(d / "in/a.txt", "stashed\n");
    };
    const std::vector<Case> cases = {
        {"save", edit_in, [](const std::string& r) { return outcome(save_stash(r, "")); },
         "cannot stash here: 1 file is outside the sparse checkout (skip-worktree)"},
        {"pop a stash of the files checked out",
         [&](const fs::path& d) {
             edit_in(d);
             git(d, {"stash", "-q"});
         },
         [](const std::string& r) { return outcome(pop_stash(r, 0)); }, nullptr},
        {"apply a stash of a file left out",
         [](const fs::path& d) {
             // The stash is made while both folders are checked out, and the checkout is narrowed
             // afterwards, so stash@{0} touches a file that is no longer on disk.
             write_file(d / "out/b.txt", "stashed\n");
             git(d, {"stash", "-q"});
             git(d, {"sparse-checkout", "set", "in"});
         },
         [](const std::string& r) { return outcome(apply_stash(r, 0)); },
         "cannot apply stash@{0}: it changes files outside the sparse checkout: out/b.txt"},
    };
    for (const Case& c : cases) {
        TempDir root;
        const fs::path ours = root / "ours", theirs = root / "theirs";
        fs::create_directories(ours);
        git_init(ours);
        commit_file(ours, "in/a.txt", "a\n", "in");
        commit_file(ours, "out/b.txt", "b\n", "out");
        c.arrange(ours);
        // "S" marks a skip-worktree entry. Without it the case would run on an ordinary checkout
        // and prove nothing about sparse ones.
        ASSERT_EQ(git(ours, {"ls-files", "-t", "out"}), "S out/b.txt\n") << c.name;
        fs::copy(ours, theirs, fs::copy_options::recursive);
        // ls-files -t is part of the snapshot so that a lost skip-worktree mark is noticed.
        const std::string before = git(ours, {"status", "--porcelain", "-uall"}) + git(ours, {"ls-files", "-t"}) +
                                   git(ours, {"stash", "list"});
        const auto files_before = worktree_files(ours);
        const std::string result = c.run(ours.string());
        if (c.refusal != nullptr) {
            // rfind from position 0 can match just at the start, so this asks whether the message
            // begins with the refusal.
            EXPECT_EQ(result.rfind(c.refusal, 0), 0u) << c.name << ": " << result;
            EXPECT_EQ(git(ours, {"status", "--porcelain", "-uall"}) + git(ours, {"ls-files", "-t"}) +
                          git(ours, {"stash", "list"}),
                      before)
                << c.name;
            EXPECT_EQ(worktree_files(ours), files_before) << c.name;
            continue;
        }
        EXPECT_EQ(result, "") << c.name;
        // The one case without a refusal is a pop, so the git side can be fixed as stash pop.
        git(theirs, {"stash", "pop", "-q"});
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"status", "--porcelain", "-uall"}, {"ls-files", "-t"}, {"stash", "list"}}) {
            EXPECT_EQ(git(ours, args), git(theirs, args)) << c.name << ": git " << args[0];
        }
        EXPECT_EQ(worktree_files(ours), worktree_files(theirs)) << c.name;
    }
}

// A repository to stand as a submodule: commits "one" and "two" on main, and
// "alt" beside "two" on the branch alt.
fs::path submodule_source(const fs::path& root) {
    const fs::path src = root / "subsrc";
    fs::create_directories(src);
    git_init(src);
    commit_file(src, "s.txt", "one\n", "one");
    commit_file(src, "s.txt", "two\n", "two");
    // alt starts from "one", beside "two", so neither commit contains the other and git cannot
    // settle a submodule conflict between them by moving forward.
    git(src, {"checkout", "-q", "-b", "alt", "HEAD~1"});
    commit_file(src, "s.txt", "alt\n", "alt");
    // A clone checks out the source's current branch, so going back to main here gives the
    // submodule a local main.
    git(src, {"checkout", "-q", "main"});
    return src;
}

// Adds `src` as the submodule "sub", checked out at `at`, and stages it.
void add_submodule(const fs::path& d, const fs::path& src, const std::string& at) {
    // Newer git refuses to clone a submodule over the file protocol unless it is allowed; the
    // setting holds for this one command.
    git(d, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", src.string(), "sub"});
    git(d / "sub", {"checkout", "-q", at});
    // submodule add has already staged the commit it cloned, so the folder is added again to
    // record `at` instead.
    git(d, {"add", "sub"});
}

// Leaves a merge stopped halfway in `repo`. A case without a submodule ignores the second path.
struct AbortCase {
    const char* name;
    std::function<void(const fs::path& repo, const fs::path& submodule_source)> arrange;
};

class MergeAbortKinds : public ::testing::TestWithParam<AbortCase> {};

// The files, the index and the state files end as `git merge --abort` leaves
// them; a submodule's folder is never emptied.
TEST_P(MergeAbortKinds, EndsWhereGitMergeAbortEnds) {
    TempDir root;
    const fs::path src = submodule_source(root.path());
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    git_init(ours);
    GetParam().arrange(ours, src);
    // Makes sure the arranged merge really stopped; one that finished would leave nothing to
    // abort.
    ASSERT_EQ(git_result(ours, {"rev-parse", "-q", "--verify", "MERGE_HEAD"}).exit_code, 0);
    fs::copy(ours, theirs, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    git_result(theirs, {"update-index", "-q", "--refresh"});
    // The copy has new file times, so both indexes are refreshed to start level. The exit code is
    // ignored because a refresh can fail on unmerged entries.
    git_result(ours, {"update-index", "-q", "--refresh"});
    EXPECT_EQ(outcome(abort_merge(ours.string())), "");
    git(theirs, {"merge", "--abort"});
    // ls-files -s gives mode, object id and stage for each entry, so the commit recorded for a
    // submodule is compared too.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status", "--porcelain"}, {"ls-files", "-s"}}) {
        EXPECT_EQ(git(ours, args), git(theirs, args)) << args[0];
    }
    EXPECT_EQ(worktree_files(ours), worktree_files(theirs));
    // worktree_files leaves .git out, so a submodule that lost its .git file would pass the
    // comparison above. In the case without a submodule both sides are false.
    EXPECT_EQ(fs::exists(ours / "sub" / ".git"), fs::exists(theirs / "sub" / ".git"));
    EXPECT_FALSE(fs::exists(ours / ".git" / "MERGE_HEAD"));
}

// Built once and shared. ConflictedSubmodule takes element 0 for its submodule conflict, so that
// case has to stay first.
const std::vector<AbortCase>& abort_cases() {
    static const std::vector<AbortCase> cases{
        AbortCase{"submodule_conflict",
                  [](const fs::path& d, const fs::path& src) {
                      commit_file(d, "k.txt", "k\n", "k");
                      add_submodule(d, src, "main~1");
                      git(d, {"commit", "-q", "-m", "base"});
                      git(d, {"checkout", "-q", "-b", "side"});
                      git(d / "sub", {"checkout", "-q", "main"});
                      git(d, {"commit", "-q", "-am", "side"});
                      git(d, {"checkout", "-q", "main"});
                      // Switching the outer branch does not move the submodule's own checkout, so
                      // it is set by hand before each commit. From the base "one", side records
                      // "two" and main records "alt", which conflict.
                      git(d / "sub", {"checkout", "-q", "alt"});
                      git(d, {"commit", "-q", "-am", "main"});
                      git_result(d, {"merge", "side"});
                  }},
        AbortCase{"submodule_moved_cleanly",
                  [](const fs::path& d, const fs::path& src) {
                      commit_file(d, "c.txt", "base\n", "c");
                      add_submodule(d, src, "main~1");
                      git(d, {"commit", "-q", "-m", "base"});
                      git(d, {"checkout", "-q", "-b", "side"});
                      git(d / "sub", {"checkout", "-q", "main"});
                      write_file(d / "c.txt", "side\n");
                      git(d, {"commit", "-q", "-am", "side"});
                      // Puts the submodule back at the commit main records, so it does not count
                      // as changed after the switch.
                      git(d / "sub", {"checkout", "-q", "main~1"});
                      git(d, {"checkout", "-q", "main"});
                      commit_file(d, "c.txt", "main\n", "main");
                      // Only side moved the submodule, so that part merges cleanly and the
                      // conflict in c.txt stops the merge.
                      git_result(d, {"merge", "side"});
                  }},
        AbortCase{"folder_replaced_by_file",
                  [](const fs::path& d, const fs::path&) {
                      commit_file(d, "c.txt", "base\n", "c");
                      commit_file(d, "d/f.txt", "in folder\n", "d");
                      git(d, {"checkout", "-q", "-b", "side"});
                      git(d, {"rm", "-q", "-r", "d"});
                      // Removing the last file in d also removes the folder, which frees the name
                      // for a plain file.
                      write_file(d / "d", "file now\n");
                      write_file(d / "c.txt", "side\n");
                      git(d, {"add", "-A"});
                      git(d, {"commit", "-q", "-m", "side"});
                      git(d, {"checkout", "-q", "main"});
                      commit_file(d, "c.txt", "main\n", "main");
                      // The conflict in c.txt stops the merge after side has replaced folder d, so
                      // the abort has to remove the file and bring d/f.txt back.
                      git_result(d, {"merge", "side"});
                  }}};
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeAbortKinds, ::testing::ValuesIn(abort_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// One way of staging the submodule, paired with the git command that should leave the same index.
struct ResolveCase {
    const char* name;
    std::function<OpResult(const std::string& repo)> run;
    std::vector<std::string> git_args;
};

class ConflictedSubmodule : public ::testing::TestWithParam<ResolveCase> {};

// Staging resolves a conflicted submodule with the commit checked out in it, as `git add` does.
TEST_P(ConflictedSubmodule, StagingResolvesAsGitAdd) {
    TempDir root;
    const fs::path src = submodule_source(root.path());
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    git_init(ours);
    abort_cases()[0].arrange(ours, src);
    // ls-files -u lists unmerged entries. An empty answer would mean that there is no conflict to
    // resolve.
    ASSERT_NE(git(ours, {"ls-files", "-u", "sub"}), "");
    fs::copy(ours, theirs, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    EXPECT_EQ(outcome(GetParam().run(ours.string())), "");
    git(theirs, GetParam().git_args);
    // Compares the commit id staged for the submodule with the one git add stages.
    EXPECT_EQ(git(ours, {"ls-files", "-s"}), git(theirs, {"ls-files", "-s"}));
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
    EXPECT_EQ(git(ours, {"ls-files", "-u"}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictedSubmodule,
    ::testing::Values(ResolveCase{"stage_file", [](const std::string& r) { return stage_file(r, "sub"); },
                                  {"add", "sub"}},
                      ResolveCase{"stage_all", [](const std::string& r) { return stage_all(r); }, {"add", "-A"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Carries no expected outcome: whether the switch is refused is taken from git itself.
struct SwitchCase {
    const char* name;
    std::function<OpResult(const std::string& repo)> run;
    std::vector<std::string> git_args;
};

class UnmergedIndex : public ::testing::TestWithParam<SwitchCase> {};

// With conflicts left by a stash pop (no operation in progress), a switch
// ends where `git switch` ends: refused, except to a new branch made at HEAD.
TEST_P(UnmergedIndex, SwitchEndsWhereGitSwitchEnds) {
    const SwitchCase& c = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    git_init(ours);
    commit_file(ours, "a.txt", "1\n", "one");
    git(ours, {"branch", "older"});
    write_file(ours / "a.txt", "stashed\n");
    git(ours, {"stash", "-q"});
    commit_file(ours, "a.txt", "committed\n", "two");
    // `other` is at the very commit HEAD is on, so switching to it would change no file. `older`
    // is one commit back.
    git(ours, {"branch", "other"});
    // The pop conflicts with the commit "two", which leaves unmerged entries but no MERGE_HEAD.
    git_result(ours, {"stash", "pop"});
    ASSERT_NE(git(ours, {"ls-files", "-u"}), "");
    fs::copy(ours, theirs, fs::copy_options::recursive);
    const std::string unmerged = git(ours, {"ls-files", "-u"});

    const bool ours_ok = static_cast<bool>(c.run(ours.string()));
    EXPECT_EQ(ours_ok, git_result(theirs, c.git_args).exit_code == 0);
    EXPECT_EQ(git_line(ours, {"symbolic-ref", "HEAD"}), git_line(theirs, {"symbolic-ref", "HEAD"}));
    // Catches a branch that was created although the switch to it was refused.
    EXPECT_EQ(git(ours, {"branch", "--list"}), git(theirs, {"branch", "--list"}));
    // The conflict must still be there afterwards, also when the switch to the new branch
    // succeeds.
    EXPECT_EQ(git(ours, {"ls-files", "-u"}), unmerged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnmergedIndex,
    ::testing::Values(
        SwitchCase{"branch_at_head", [](const std::string& r) { return checkout_branch(r, "other"); },
                   {"switch", "-q", "other"}},
        SwitchCase{"branch_elsewhere", [](const std::string& r) { return checkout_branch(r, "older"); },
                   {"switch", "-q", "older"}},
        SwitchCase{"new_branch_at_head",
                   [](const std::string& r) { return create_branch(r, "fresh", std::nullopt, true); },
                   {"switch", "-q", "-c", "fresh"}},
        SwitchCase{"new_branch_elsewhere",
                   [](const std::string& r) { return create_branch(r, "fresh", std::string("older"), true); },
                   {"switch", "-q", "-c", "fresh", "older"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One way of ending the merge, on our side and with git. A commit needs the conflict resolved
// first, an abort does not.
struct AutostashCase {
    const char* name;
    std::function<std::string(const std::string& repo)> run;  // our outcome
    std::vector<std::string> git_args;
    bool resolve;  // the conflict is resolved and staged first
};

class MergeAutostash : public ::testing::TestWithParam<AutostashCase> {};

// A merge started with --autostash stopped on a conflict, with a local change
// to u.txt stashed away: concluding or aborting it brings the change back,
// dropping it (git reset) keeps it in the stash list, as git does.
TEST_P(MergeAutostash, LocalChangesComeBackAsGitBringsThem) {
    const AutostashCase& c = GetParam();
    TempDir root;
    const fs::path ours = root / "ours", theirs = root / "theirs";
    fs::create_directories(ours);
    git_init(ours);
    commit_file(ours, "c.txt", "base\n", "base");
    commit_file(ours, "u.txt", "unrelated\n", "unrelated");
    git(ours, {"checkout", "-q", "-b", "feature"});
    commit_file(ours, "c.txt", "theirs\n", "theirs");
    git(ours, {"checkout", "-q", "main"});
    commit_file(ours, "c.txt", "ours\n", "ours");
    // Made after the last commit, so it is the uncommitted change that --autostash puts away.
    write_file(ours / "u.txt", "local edit\n");
    git_result(ours, {"merge", "--autostash", "feature"});
    // Git keeps the id of the stashed change in this file while the merge is stopped. Without it
    // there would be nothing to bring back.
    ASSERT_TRUE(fs::exists(ours / ".git" / "MERGE_AUTOSTASH"));
    if (c.resolve) {
        write_file(ours / "c.txt", "resolved\n");
        git(ours, {"add", "c.txt"});
    }
    fs::copy(ours, theirs, fs::copy_options::recursive);
    // Done on both sides, as copied files have new times that git would otherwise take for
    // changes.
    git_result(theirs, {"update-index", "-q", "--refresh"});
    git_result(ours, {"update-index", "-q", "--refresh"});

    EXPECT_EQ(c.run(ours.string()), "");
    git(theirs, c.git_args);
    EXPECT_EQ(git(ours, {"status", "--porcelain"}), git(theirs, {"status", "--porcelain"}));
    // Status shows just that u.txt changed; this checks that the bytes are the same as well.
    EXPECT_EQ(read_file(ours / "u.txt"), read_file(theirs / "u.txt"));
    // Compares each entry's message and its tree, which is the stashed content, and leaves out ids
    // and times. After a commit or an abort both lists should be empty.
    EXPECT_EQ(git(ours, {"stash", "list", "--format=%gs %T"}), git(theirs, {"stash", "list", "--format=%gs %T"}));
    // The change has been applied or moved to the stash list by now, so a file left here would
    // point to a stash already dealt with.
    EXPECT_FALSE(fs::exists(ours / ".git" / "MERGE_AUTOSTASH"));
}

// unstage_all stands against a plain git reset, which ends the merge without restoring the local
// change. In that case u.txt must read as committed and the edit must be in the stash list.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeAutostash,
    ::testing::Values(
        AutostashCase{"commit", [](const std::string& r) { return outcome(commit_staged(r, "Merge feature\n")); },
                      {"commit", "-q", "-m", "Merge feature"}, true},
        AutostashCase{"abort", [](const std::string& r) { return outcome(abort_merge(r)); },
                      {"merge", "--abort"}, false},
        AutostashCase{"unstage_all", [](const std::string& r) { return outcome(unstage_all(r)); },
                      {"reset", "-q"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
