// Staging, unstaging and discarding chosen lines of a hunk, checked with git.
#include <gtest/gtest.h>

#include <filesystem>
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

// The indices of the diff's lines that are the given changes ("+B", "-b").
std::vector<std::size_t> lines_of(const FileDiff& diff, const std::vector<std::string>& wanted) {
    // Results follow the order of the wanted list, not of the diff. A change that is not in the
    // diff adds nothing, and one that occurs twice adds both indices, so a caller can compare
    // sizes to notice either.
    std::vector<std::size_t> out;
    for (const auto& w : wanted) {
        const LineKind kind = w[0] == '+' ? LineKind::Added : LineKind::Removed;
        for (std::size_t i = 0; i < diff.lines.size(); ++i) {
            // The marker is cut off before comparing, since a diff line keeps its kind apart from
            // its text: "+B" looks for an Added line whose text is "B".
            if (diff.lines[i].kind == kind && diff.lines[i].text == w.substr(1)) out.push_back(i);
        }
    }
    return out;
}

// One row of the table: the content in HEAD and on disk, the lines to act on, and the text
// expected afterwards in the index and on disk. Both sides are given because an action on one must
// leave the other as it was.
struct LineCase {
    const char* name;
    std::string committed;
    std::string working;
    bool stage_first;  // everything staged before acting (to unstage)
    LineAction action;
    std::vector<std::string> chosen;
    std::string index_after;    // `git show :f.txt`
    std::string working_after;
};

// Tests that act on a single repository use this one. The table tests make their own for each
// case, so that one case's index cannot affect the next.
class Lines : public ::testing::Test {
protected:
    void SetUp() override { git_init(dir.path()); }
    std::string index_text() { return git(dir.path(), {"show", ":f.txt"}); }
    TempDir dir;
};

}  // namespace

TEST_F(Lines, ActOnlyOnTheChosenChanges) {
    const std::string base = "a\nb\nc\nd\ne\n";
    // Against the base this replaces b with B and d with d2 and appends f. The changes lie so
    // close together that they form a single hunk, which is why every case passes hunk 0.
    const std::string work = "a\nB\nc\nd2\ne\nf\n";
    // A change that is not chosen stays as the target side has it. Staging "+B" alone keeps b and
    // puts B after it; staging "-d" alone drops d without bringing in d2. Unstaging "-d" puts d
    // back in front of d2, which stays staged. When the last line lacks a line feed, adding one
    // shows as "-y" and "+y". Staging just "+z" still gives y its line feed, as z must start on
    // its own line, and discarding "+z" leaves the line feed y gained.
    const std::vector<LineCase> cases = {
        {"stage a replaced line", base, work, false, LineAction::Stage, {"-b", "+B"}, "a\nB\nc\nd\ne\n", work},
        {"stage an addition alone", base, work, false, LineAction::Stage, {"+B"}, "a\nb\nB\nc\nd\ne\n", work},
        {"stage a removal alone", base, work, false, LineAction::Stage, {"-d"}, "a\nb\nc\ne\n", work},
        {"stage the last addition", base, work, false, LineAction::Stage, {"+f"}, "a\nb\nc\nd\ne\nf\n", work},
        {"discard a replaced line", base, work, false, LineAction::Discard, {"-b", "+B"}, base, "a\nb\nc\nd2\ne\nf\n"},
        {"discard the last addition", base, work, false, LineAction::Discard, {"+f"}, base, "a\nB\nc\nd2\ne\n"},
        {"unstage one addition", base, work, true, LineAction::Unstage, {"+f"}, "a\nB\nc\nd2\ne\n", work},
        {"unstage a removal", base, work, true, LineAction::Unstage, {"-d"}, "a\nB\nc\nd\nd2\ne\nf\n", work},
        {"stage the line feed a last line gained", "x\ny", "x\ny\nz", false, LineAction::Stage, {"-y", "+y"},
         "x\ny\n", "x\ny\nz"},
        {"stage after a last line without line feed", "x\ny", "x\ny\nz", false, LineAction::Stage, {"+z"},
         "x\ny\nz", "x\ny\nz"},
        {"discard an addition after a last line without line feed", "x\ny", "x\ny\nz", false, LineAction::Discard,
         {"+z"}, "x\ny", "x\ny\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir repo;
        git_init(repo.path());
        commit_file(repo.path(), "f.txt", c.committed, "base");
        write_file(repo / "f.txt", c.working);
        if (c.stage_first) git(repo.path(), {"add", "f.txt"});
        const FileDiff seen = must_load(repo.path()).diffs.at(DiffKey{"f.txt", c.stage_first});
        const auto chosen = lines_of(seen, c.chosen);
        // Fails early if a wanted line was missing or matched more than once; otherwise the case
        // would test another selection than its name says.
        ASSERT_EQ(chosen.size(), c.chosen.size());
        const OpResult done = apply_lines(repo.str(), "f.txt", 0, chosen, c.action, seen);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(git(repo.path(), {"show", ":f.txt"}), c.index_after);
        EXPECT_EQ(read_file(repo / "f.txt"), c.working_after);
        // git sees the same state through its own index: nothing is hidden by stale file stamps.
        EXPECT_EQ(git_result(repo.path(), {"diff", "--cached", "--quiet"}).exit_code == 0,
                  c.index_after == c.committed);
        // --quiet exits with 0 when there is no difference, so git must report a clean side
        // exactly when the two expected texts are equal.
        EXPECT_EQ(git_result(repo.path(), {"diff", "--quiet"}).exit_code == 0, c.index_after == c.working_after);
    }
}

// A file moved and edited in the index: its hunks are the edits, and
// unstaging one leaves the move staged, as the staged list shows it.
TEST_F(Lines, UnstagingFromAStagedRenameKeepsTheRename) {
    struct RenameCase {
        const char* name;
        std::vector<std::string> chosen;  // empty: the whole hunk
        std::string index_after;
    };
    // One of nine lines is edited, so the files stay similar enough for git to pair them as a
    // rename.
    const std::string base = "1\n2\n3\n4\n5\n6\n7\n8\n9\n";
    // Unstaging "+five" alone removes it while 5 stays deleted, leaving eight lines. Unstaging
    // "-5" alone brings 5 back in front of five, leaving ten.
    const std::vector<RenameCase> cases = {
        {"the hunk", {}, base},
        {"the added line", {"+five"}, "1\n2\n3\n4\n6\n7\n8\n9\n"},
        {"the removed line", {"-5"}, "1\n2\n3\n4\n5\nfive\n6\n7\n8\n9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir repo;
        git_init(repo.path());
        commit_file(repo.path(), "old.txt", base, "base");
        git(repo.path(), {"mv", "old.txt", "new.txt"});
        write_file(repo / "new.txt", "1\n2\n3\n4\nfive\n6\n7\n8\n9\n");
        git(repo.path(), {"add", "new.txt"});
        // The staged rename is looked up by its new name; the operations get that name as well.
        const FileDiff seen = must_load(repo.path()).diffs.at(DiffKey{"new.txt", true});
        const OpResult done = c.chosen.empty()
                                  ? apply_hunk(repo.str(), "new.txt", 0, true, seen)
                                  : apply_lines(repo.str(), "new.txt", 0, lines_of(seen, c.chosen),
                                                LineAction::Unstage, seen);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(git(repo.path(), {"show", ":new.txt"}), c.index_after);
        // Still a move of old.txt to new.txt, as git sees it.
        const std::string status = git(repo.path(), {"diff", "--cached", "-M", "--name-status"});
        // git prints a similarity score after the R, and it differs with the content each case
        // leaves, so just the start and the two paths are compared.
        EXPECT_TRUE(status.starts_with("R")) << status;
        EXPECT_TRUE(status.ends_with("\told.txt\tnew.txt\n")) << status;
        EXPECT_EQ(read_file(repo / "new.txt"), "1\n2\n3\n4\nfive\n6\n7\n8\n9\n");
    }
}

// Every line of a deleted or added file chosen is the deletion or addition
// itself, as staging its hunk records it; where the file is gone, some of
// its lines cannot be kept.
TEST_F(Lines, AllLinesOfAWholeFileChangeActOnTheFile) {
    // setup creates the change, staged tells which diff holds it, and chosen lists all of its
    // lines or, in the refused cases, some of them.
    struct WholeCase {
        const char* name;
        std::function<void(const std::filesystem::path&)> setup;
        bool staged;
        LineAction action;
        std::vector<std::string> chosen;
        std::string result;  // the message, or `git status --porcelain` after
    };
    const auto deleted = [](const std::filesystem::path& r) { std::filesystem::remove(r / "f.txt"); };
    // --cached removes the index entry but keeps the file on disk, so unstaging the deletion gives
    // a clean status rather than an unstaged deletion.
    const auto deletion_staged = [](const std::filesystem::path& r) { git(r, {"rm", "-q", "--cached", "f.txt"}); };
    const auto added = [](const std::filesystem::path& r) {
        write_file(r / "n.txt", "x\ny\n");
        git(r, {"add", "n.txt"});
    };
    const std::vector<WholeCase> cases = {
        {"stage a deletion", deleted, false, LineAction::Stage, {"-a", "-b"}, "D  f.txt\n"},
        {"discard a deletion", deleted, false, LineAction::Discard, {"-a", "-b"}, ""},
        {"unstage a deletion", deletion_staged, true, LineAction::Unstage, {"-a", "-b"}, ""},
        {"unstage an addition", added, true, LineAction::Unstage, {"+x", "+y"}, "?? n.txt\n"},
        {"discard some lines of a deletion", deleted, false, LineAction::Discard, {"-a"},
         "cannot bring back only some lines of f.txt: the file is deleted; discard the whole hunk"},
        {"unstage some lines of a deletion", deletion_staged, true, LineAction::Unstage, {"-a"},
         "cannot unstage only some lines of f.txt: its deletion is staged; unstage the whole hunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir repo;
        git_init(repo.path());
        commit_file(repo.path(), "f.txt", "a\nb\n", "base");
        c.setup(repo.path());
        // Just the added file has a line "x", so the first chosen line tells which of the two
        // files the case is about.
        const std::string path = c.chosen[0] == "+x" ? "n.txt" : "f.txt";
        const std::string before = git(repo.path(), {"status", "--porcelain"});
        const FileDiff seen = must_load(repo.path()).diffs.at(DiffKey{path, c.staged});
        const OpResult done = apply_lines(repo.str(), path, 0, lines_of(seen, c.chosen), c.action, seen);
        // An expected text starting with "cannot" marks a refusal: the message must match and the
        // status must stay as it was. Any other text is the status expected after success.
        if (c.result.starts_with("cannot")) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().message, c.result);
            EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), before);
            continue;
        }
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), c.result);
    }
}

TEST_F(Lines, DiscardKeepsTheWorkingFilesLineEndings) {
    // With this setting git stores line feeds in the index and treats the carriage returns on disk
    // as a conversion, so the diff lines can be looked up as "TWO" without one.
    git(dir.path(), {"config", "core.autocrlf", "true"});
    commit_file(dir.path(), "f.txt", "one\ntwo\nthree\n", "base");
    write_file(dir / "f.txt", "one\r\nTWO\r\nthree\r\nfour\r\n");
    const FileDiff seen = must_load(dir.path()).diffs.at(DiffKey{"f.txt", false});
    const OpResult done = apply_lines(dir.str(), "f.txt", 0, lines_of(seen, {"-two", "+TWO"}), LineAction::Discard, seen);
    ASSERT_TRUE(done) << done.error().message;
    // The restored line comes from index content that ends in a bare line feed, so it has to
    // regain the carriage return; "four", which was not chosen, stays.
    EXPECT_EQ(read_file(dir / "f.txt"), "one\r\ntwo\r\nthree\r\nfour\r\n");
}

TEST_F(Lines, RefusalsChangeNothing) {
    commit_file(dir.path(), "f.txt", "a\nb\nc\n", "base");
    write_file(dir / "f.txt", "a\nB\nc\n");
    const FileDiff seen = must_load(dir.path()).diffs.at(DiffKey{"f.txt", false});
    const auto message = [](const OpResult& r) { return r ? std::string("ok") : r.error().message; };

    // The chosen line is valid, so the hunk index 5 alone causes this refusal.
    EXPECT_EQ(message(apply_lines(dir.str(), "f.txt", 5, lines_of(seen, {"-b"}), LineAction::Stage, seen)),
              "hunk 5 not found for f.txt");
    // A context line is not a change.
    std::size_t context = 0;
    // Ends with the last context line, the unchanged "c".
    for (std::size_t i = 0; i < seen.lines.size(); ++i) {
        if (seen.lines[i].kind == LineKind::Context) context = i;
    }
    EXPECT_EQ(message(apply_lines(dir.str(), "f.txt", 0, {context}, LineAction::Stage, seen)),
              "line " + std::to_string(context) + " is not a change of hunk 0 of f.txt");
    EXPECT_EQ(message(apply_lines(dir.str(), "f.txt", 0, {}, LineAction::Stage, seen)), "no lines chosen");

    // The file changed after it was shown.
    write_file(dir / "f.txt", "a\nBee\nc\n");
    // The shown diff says B but the disk now says Bee. Discarding from the old diff would throw
    // away text the user has not seen, so the file and the index must both stay as they are.
    EXPECT_EQ(message(apply_lines(dir.str(), "f.txt", 0, lines_of(seen, {"+B"}), LineAction::Discard, seen)),
              "hunk 0 of f.txt changed on disk; refresh and try again");
    EXPECT_EQ(read_file(dir / "f.txt"), "a\nBee\nc\n");
    EXPECT_EQ(index_text(), "a\nb\nc\n");

    // A file git does not track yet.
    write_file(dir / "new.txt", "x\n");
    // The untracked file does have a diff with a line to choose, yet choosing lines is refused,
    // whereas apply_hunk on such a file stages it whole.
    const FileDiff untracked = must_load(dir.path()).diffs.at(DiffKey{"new.txt", false});
    EXPECT_EQ(message(apply_lines(dir.str(), "new.txt", 0, lines_of(untracked, {"+x"}), LineAction::Stage, untracked)),
              "new.txt is not tracked yet: stage the whole file first");
}

TEST_F(Lines, StagingLinesOfAnIntentToAddFileRecordsThem) {
    commit_file(dir.path(), "f.txt", "a\n", "base");
    write_file(dir / "n.txt", "one\ntwo\nthree\n");
    // Records the path without its content, so all three lines still show as unstaged additions.
    git(dir.path(), {"add", "-N", "n.txt"});
    const FileDiff seen = must_load(dir.path()).diffs.at(DiffKey{"n.txt", false});
    const OpResult done = apply_lines(dir.str(), "n.txt", 0, lines_of(seen, {"+one", "+three"}), LineAction::Stage, seen);
    ASSERT_TRUE(done) << done.error().message;
    // A real entry now, as `git apply --cached` leaves it: git lists it as
    // staged and a commit records it.
    EXPECT_EQ(git(dir.path(), {"show", ":n.txt"}), "one\nthree\n");
    // An intent-to-add entry alone is not listed here, so the A shows that the entry now carries
    // content.
    EXPECT_EQ(git(dir.path(), {"diff", "--cached", "--name-status"}), "A\tn.txt\n");
    // One added line and none removed: "two", the line left out, is all that still differs between
    // the index and the disk.
    EXPECT_EQ(git(dir.path(), {"diff", "--numstat", "n.txt"}), "1\t0\tn.txt\n");
    git(dir.path(), {"commit", "-q", "-m", "part"});
    EXPECT_EQ(git(dir.path(), {"show", "HEAD:n.txt"}), "one\nthree\n");
}
