// Hunk staging, unstaging and discarding, checked with git.
#include <gtest/gtest.h>

#include <functional>

#include "repo_test_util.hpp"
#include "repository/operations.hpp"
#include "repository/operations_lines.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
using repo_test::must_load;

namespace {

// Exercises hunk staging, unstaging and discarding on temporary repositories and reads the outcome
// back through git itself. A test edits a committed file, loads a snapshot to get the diff a user
// would be looking at, and hands that diff with a hunk index, counted from zero, to apply_hunk or
// discard_hunk. The diff has to be loaded after the edit and before the operation, because it
// stands for what was on screen. Refusals are checked by their exact message and, where state
// could be disturbed, by comparing it before and after. Where git has an interactive command for
// the same action, a twin repository runs it and both must end alike.
std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// file.txt: 20 lines; edit(a, b) replaces lines a and b (far apart: two hunks).
std::string edited(std::initializer_list<std::pair<int, std::string>> edits) {
    std::string text;
    for (int i = 1; i <= 20; ++i) {
        std::string line = "line " + std::to_string(i);
        for (const auto& [n, replacement] : edits) {
            // There is no break: if a line number is listed twice, the later replacement wins.
            if (n == i) line = replacement;
        }
        text += line + "\n";
    }
    return text;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own directory and a
// repository whose one commit holds the 20 lines of file.txt.
class Hunks : public ::testing::Test {
protected:
    void SetUp() override {
        git_init(dir.path());
        commit_file(dir.path(), "file.txt", numbered(1, 20), "base");
    }
    std::string repo() const { return dir.str(); }
    // Loads a fresh snapshot at each call. A test that needs the diff as it was before a later
    // edit must keep the returned value. The flag picks the side: true for HEAD against the index,
    // false for the index against the working tree.
    FileDiff seen(bool staged) { return must_load(dir.path()).diffs.at(DiffKey{"file.txt", staged}); }
    std::string diff(bool cached) {
        return cached ? git(dir.path(), {"diff", "--cached", "-U0", "--no-prefix"})
                      : git(dir.path(), {"diff", "-U0", "--no-prefix"});
    }
    // Only the changed lines of a -U0 diff.
    std::string changes(bool cached) {
        std::string out;
        for (const auto& line : repo_test::split_lines(diff(cached))) {
            // rfind(x, 0) gives 0 when the line starts with x and npos otherwise, so a non-zero
            // result means it is not a file header. "+++ file.txt" is dropped while "+two" is
            // kept.
            if ((line[0] == '+' || line[0] == '-') && line.rfind("+++", 0) && line.rfind("---", 0)) out += line + "\n";
        }
        return out;
    }
    TempDir dir;
};

// Turns a result into text that EXPECT_EQ can print. Success becomes "ok", so an operation that
// wrongly succeeds also fails against an expected refusal.
std::string message_of(const OpResult& r) { return r ? std::string("ok") : r.error().message; }

}  // namespace

TEST_F(Hunks, StageTheSecondHunkOnly) {
    write_file(dir / "file.txt", edited({{2, "two"}, {18, "eighteen"}}));
    FileDiff before = seen(false);
    ASSERT_EQ(before.hunks.size(), 2u);
    ASSERT_TRUE(apply_hunk(repo(), "file.txt", 1, false, before));
    EXPECT_EQ(changes(true), "-line 18\n+eighteen\n");
    EXPECT_EQ(changes(false), "-line 2\n+two\n");
    EXPECT_EQ(message_of(apply_hunk(repo(), "file.txt", 2, false, seen(false))), "hunk 2 not found for file.txt");
    EXPECT_EQ(message_of(apply_hunk(repo(), "nothing.txt", 0, false, FileDiff{})), "hunk 0 not found for nothing.txt");
}

TEST_F(Hunks, UntrackedFileIsStagedWhole) {
    write_file(dir / "new.txt", "a\nb\n");
    // An untracked file has no hunk to pick from, so neither the index 7 nor the empty diff may
    // stop the operation: the file is added whole.
    ASSERT_TRUE(apply_hunk(repo(), "new.txt", 7, false, FileDiff{}));
    EXPECT_EQ(git(dir.path(), {"diff", "--cached", "--name-status"}), "A\tnew.txt\n");
}

TEST_F(Hunks, UnstageOneHunkLeavesTheWorkingTree) {
    write_file(dir / "file.txt", edited({{2, "two"}, {18, "eighteen"}}));
    git(dir.path(), {"add", "file.txt"});
    ASSERT_TRUE(apply_hunk(repo(), "file.txt", 0, true, seen(true)));
    EXPECT_EQ(changes(true), "-line 18\n+eighteen\n");
    EXPECT_EQ(changes(false), "-line 2\n+two\n");
    EXPECT_EQ(read_file(dir / "file.txt"), edited({{2, "two"}, {18, "eighteen"}}));
}

TEST_F(Hunks, DiscardOneUnstagedHunkLeavesTheIndex) {
    write_file(dir / "file.txt", edited({{2, "two"}}));
    git(dir.path(), {"add", "file.txt"});
    write_file(dir / "file.txt", edited({{2, "two"}, {10, "ten"}, {18, "eighteen"}}));
    // The full diff text is kept, not just the changed lines, so its blob ids also reveal a change
    // to the index content.
    const std::string index_before = diff(true);
    FileDiff before = seen(false);
    ASSERT_EQ(before.hunks.size(), 2u);
    ASSERT_TRUE(discard_hunk(repo(), "file.txt", 1, before));
    EXPECT_EQ(read_file(dir / "file.txt"), edited({{2, "two"}, {10, "ten"}}));
    EXPECT_EQ(diff(true), index_before);
    write_file(dir / "new.txt", "x\n");
    // Unlike staging, discarding a hunk of an untracked file is refused; there is no earlier
    // content to go back to.
    EXPECT_EQ(message_of(discard_hunk(repo(), "new.txt", 0, FileDiff{})), "hunk 0 not found for new.txt");
}

TEST_F(Hunks, AHunkThatChangedOnDiskIsLeftAlone) {
    // staged_side decides both which diff is shown and whether the edits are added to the index;
    // run receives the diff that was loaded before the file changed again.
    struct Case {
        std::string name;
        bool staged_side;
        std::function<OpResult(const FileDiff&)> run;
    };
    const std::vector<Case> cases = {
        {"discard", false, [&](const FileDiff& s) { return discard_hunk(repo(), "file.txt", 0, s); }},
        {"stage", false, [&](const FileDiff& s) { return apply_hunk(repo(), "file.txt", 0, false, s); }},
        {"unstage", true, [&](const FileDiff& s) { return apply_hunk(repo(), "file.txt", 0, true, s); }},
    };
    for (const auto& c : cases) {
        // All cases share one repository. The hard reset brings the index and the working file
        // back to the base commit, so nothing from the previous case carries over.
        git(dir.path(), {"reset", "-q", "--hard"});
        write_file(dir / "file.txt", edited({{2, "two"}, {18, "eighteen"}}));
        if (c.staged_side) git(dir.path(), {"add", "file.txt"});
        FileDiff shown = seen(c.staged_side);
        // The first hunk the user saw goes away; the fresh hunk 0 is the other one.
        write_file(dir / "file.txt", edited({{18, "eighteen"}}));
        // The staged diff compares HEAD with the index, so for unstaging the index has to change
        // too; rewriting the file alone would leave the shown hunk valid.
        if (c.staged_side) git(dir.path(), {"add", "file.txt"});
        const std::string index_before = diff(true), work_before = read_file(dir / "file.txt");
        EXPECT_EQ(message_of(c.run(shown)), "hunk 0 of file.txt changed on disk; refresh and try again") << c.name;
        EXPECT_EQ(diff(true), index_before) << c.name;
        EXPECT_EQ(read_file(dir / "file.txt"), work_before) << c.name;
    }
}

TEST(HunksAndModes, AHunkLeavesTheFilesModeChangeAlone) {
    // Each way is done by the operation in one repository and by git's
    // interactive command, declining the mode change, in a twin.
    struct Case {
        const char* name;
        bool stage_first;
        std::function<OpResult(const std::string&, const FileDiff&)> run;
        std::vector<std::string> git_args;
    };
    const std::vector<Case> cases = {
        {"stage", false, [](const std::string& r, const FileDiff& s) { return apply_hunk(r, "file.txt", 0, false, s); },
         {"add", "-p", "file.txt"}},
        {"unstage", true, [](const std::string& r, const FileDiff& s) { return apply_hunk(r, "file.txt", 0, true, s); },
         {"reset", "-q", "-p", "--", "file.txt"}},
        {"discard", false, [](const std::string& r, const FileDiff& s) { return discard_hunk(r, "file.txt", 0, s); },
         {"checkout", "-p", "file.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir ours, twin;
        for (const TempDir* d : {&ours, &twin}) {
            git_init(d->path());
            commit_file(d->path(), "file.txt", numbered(1, 20), "base");
            write_file(*d / "file.txt", edited({{2, "two"}}));
            // The execute bit adds a mode change beside the content hunk, so the file has two
            // separate changes and the operation may touch just one.
            std::filesystem::permissions(*d / "file.txt", std::filesystem::perms(0755));
            if (c.stage_first) git(d->path(), {"add", "file.txt"});
        }
        const OpResult done = c.run(ours.str(), must_load(ours.path()).diffs.at(DiffKey{"file.txt", c.stage_first}));
        // The streamed message is evaluated only when the assertion fails, so error() is not read
        // on a successful result.
        ASSERT_TRUE(done) << done.error().message;
        // The two answers are for two prompts: "n" declines the mode change, "y" accepts the one
        // hunk.
        git(twin.path(), c.git_args, "n\ny\n");
        // Blob ids depend on content alone, so the mode and id listed for each entry can be
        // compared directly between the two repositories.
        EXPECT_EQ(git(ours.path(), {"ls-files", "-s"}), git(twin.path(), {"ls-files", "-s"}));
        EXPECT_EQ(git(ours.path(), {"diff"}), git(twin.path(), {"diff"}));
        EXPECT_EQ(git(ours.path(), {"diff", "--cached"}), git(twin.path(), {"diff", "--cached"}));
        EXPECT_EQ(std::filesystem::status(ours / "file.txt").permissions(),
                  std::filesystem::status(twin / "file.txt").permissions());
    }
}

TEST(HunksAndTypes, AHunkOfAFileThatChangedTypeIsRefused) {
    // A file that became a symbolic link and one that went the other way: the
    // diff shows the old side's removal and the new side's addition as two
    // hunks, which only go together.
    for (const bool to_link : {true, false}) {
        SCOPED_TRACE(to_link ? "file to link" : "link to file");
        TempDir dir;
        git_init(dir.path());
        commit_file(dir.path(), "target.txt", "t\n", "target");
        if (to_link) {
            commit_file(dir.path(), "a", "a\n", "a");
            std::filesystem::remove(dir / "a");
            std::filesystem::create_symlink("target.txt", dir / "a");
        } else {
            std::filesystem::create_symlink("target.txt", dir / "a");
            git(dir.path(), {"add", "a"});
            git(dir.path(), {"commit", "-q", "-m", "link"});
            std::filesystem::remove(dir / "a");
            write_file(dir / "a", "a\n");
        }
        // The first column is the index, the second the working tree: the type has changed on disk
        // while the index still holds the old one.
        ASSERT_EQ(git(dir.path(), {"status", "--porcelain"}), " T a\n");
        const FileDiff unstaged = must_load(dir.path()).diffs.at(DiffKey{"a", false});
        ASSERT_EQ(unstaged.hunks.size(), 2u);
        const std::string index_before = git(dir.path(), {"ls-files", "-s"});
        const std::string refused = "cannot stage a hunk of a: it changed type; stage or discard the whole file";
        EXPECT_EQ(message_of(apply_hunk(dir.str(), "a", 0, false, unstaged)), refused);
        EXPECT_EQ(message_of(apply_hunk(dir.str(), "a", 1, false, unstaged)), refused);
        // Picks every removed line, which is the old side in full. Even this complete half is
        // refused, because applying it would separate the removal from the addition it belongs
        // with.
        std::vector<std::size_t> removal;
        for (std::size_t i = 0; i < unstaged.lines.size(); ++i) {
            if (unstaged.lines[i].kind == LineKind::Removed) removal.push_back(i);
        }
        EXPECT_EQ(message_of(apply_lines(dir.str(), "a", 0, removal, LineAction::Stage, unstaged)),
                  "cannot change lines of a: it changed type; stage or discard the whole file");
        EXPECT_EQ(git(dir.path(), {"ls-files", "-s"}), index_before);
        EXPECT_EQ(git(dir.path(), {"status", "--porcelain"}), " T a\n");

        // Staging the file whole is the way the refusal points to, and it works here. The same
        // type change then sits between HEAD and the index, where unstaging one hunk must be
        // refused in its own words.
        git(dir.path(), {"add", "a"});
        const FileDiff staged = must_load(dir.path()).diffs.at(DiffKey{"a", true});
        const std::string index_staged = git(dir.path(), {"ls-files", "-s"});
        EXPECT_EQ(message_of(apply_hunk(dir.str(), "a", 0, true, staged)),
                  "cannot unstage a hunk of a: it changed type; stage or discard the whole file");
        EXPECT_EQ(git(dir.path(), {"ls-files", "-s"}), index_staged);
    }
}

TEST(HunksOfWholeFiles, TheOneHunkOfAnAddedOrDeletedFileActsAsGitsPromptDoes) {
    // Each by the operation in one repository and by git's interactive
    // command, answering yes, in a twin.
    struct Case {
        // staged_side picks the diff to load; discard chooses between discard_hunk and apply_hunk.
        // status_after is the expected porcelain status, empty when the repository is back at its
        // commit.
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
        const char* path;
        bool staged_side;
        bool discard;
        std::vector<std::string> git_args;
        const char* status_after;
    };
    const auto remove_file = [](const std::filesystem::path& d) { std::filesystem::remove(d / "file.txt"); };
    const std::vector<Case> cases = {
        {"stage a deletion", remove_file, "file.txt", false, false, {"add", "-p", "file.txt"}, "D  file.txt\n"},
        {"discard a deletion", remove_file, "file.txt", false, true, {"checkout", "-p", "file.txt"}, ""},
        {"unstage a deletion", [](const std::filesystem::path& d) { git(d, {"rm", "-q", "file.txt"}); }, "file.txt",
         true, false, {"reset", "-q", "-p", "--", "file.txt"}, " D file.txt\n"},
        {"unstage an addition",
         [](const std::filesystem::path& d) {
             write_file(d / "new.txt", "a\nb\n");
             git(d, {"add", "new.txt"});
         },
         "new.txt", true, false, {"reset", "-q", "-p", "--", "new.txt"}, "?? new.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir ours, twin;
        for (const TempDir* d : {&ours, &twin}) {
            git_init(d->path());
            commit_file(d->path(), "file.txt", numbered(1, 5), "base");
            c.prepare(d->path());
        }
        const FileDiff seen = must_load(ours.path()).diffs.at(DiffKey{c.path, c.staged_side});
        const OpResult done = c.discard ? discard_hunk(ours.str(), c.path, 0, seen)
                                        : apply_hunk(ours.str(), c.path, 0, c.staged_side, seen);
        EXPECT_TRUE(done) << done.error().message;
        git(twin.path(), c.git_args, "y\n");
        // The fixed text guards against both repositories staying unchanged, which the comparison
        // with the twin below would accept.
        EXPECT_EQ(git(ours.path(), {"status", "--porcelain"}), c.status_after);
        EXPECT_EQ(git(ours.path(), {"status", "--porcelain"}), git(twin.path(), {"status", "--porcelain"}));
    }
}

// A submodule's diff is the commit it is at: no hunk or line of it is a
// file's content, so each is refused with the submodule left as it was.
TEST_F(Hunks, SubmoduleHunksAndLinesAreRefused) {
    TempDir source;
    git_init(source.path());
    commit_file(source.path(), "s.txt", "one\n", "one");
    // git refuses file transport when it clones submodules unless this setting allows it, and the
    // source here is a local directory.
    git(dir.path(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.str(), "sub"});
    git(dir.path(), {"commit", "-q", "-m", "sub"});
    // Moves the submodule to a new commit while the outer index still records the old one. The
    // outer diff is then one removed and one added line, each naming a commit, hence the two
    // changes asserted below.
    commit_file(dir / "sub", "s.txt", "two\n", "two");
    const FileDiff shown = must_load(dir.path()).diffs.at(DiffKey{"sub", false});
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < shown.lines.size(); ++i) {
        if (shown.lines[i].kind == LineKind::Added || shown.lines[i].kind == LineKind::Removed) changes.push_back(i);
    }
    ASSERT_EQ(changes.size(), 2u);
    const std::string index_before = git(dir.path(), {"ls-files", "-s", "sub"});
    const std::vector<std::pair<std::function<OpResult()>, std::string>> cases = {
        {[&] { return apply_hunk(repo(), "sub", 0, false, shown); }, "stage a hunk of"},
        {[&] { return discard_hunk(repo(), "sub", 0, shown); }, "discard a hunk of"},
        {[&] { return apply_lines(repo(), "sub", 0, changes, LineAction::Stage, shown); }, "change lines of"},
        {[&] { return apply_lines(repo(), "sub", 0, {changes[1]}, LineAction::Discard, shown); }, "change lines of"},
    };
    for (const auto& [act, what] : cases) {
        SCOPED_TRACE(what);
        // Each case supplies just the middle of the message: "stage a hunk of" gives "cannot stage
        // a hunk of sub: ...".
        EXPECT_EQ(message_of(act()), "cannot " + what + " sub: it is a submodule; stage or unstage it whole");
        EXPECT_EQ(git(dir.path(), {"ls-files", "-s", "sub"}), index_before);
        // The submodule must still be at its newer commit; a discard that moved it back to "one"
        // would show here.
        EXPECT_EQ(git(dir / "sub", {"log", "-1", "--format=%s"}), "two\n");
    }
}
