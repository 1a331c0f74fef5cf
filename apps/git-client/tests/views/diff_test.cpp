// The diff view: metrics, split row pairing, hunk and file buttons, and the
// two-press discard against real repositories, checked with git.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "repository/diff_model.hpp"
#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "views/diff_view.hpp"

using namespace views_test;
using test_support::git;
using git_client::SplitRow;

namespace {

// Twenty numbered lines; editing lines 2 and 19 gives two separate hunks.
std::string numbered(int changed_a = 0, int changed_b = 0) {
    std::string text;
    for (int i = 1; i <= 20; ++i) {
        text += "line " + std::to_string(i);
        if (i == changed_a || i == changed_b) text += " changed";
        text += "\n";
    }
    return text;
}

// A repository whose only file is committed and then edited in two places, with nothing staged.
// Tests compare the index through cached() and the file on disk through worktree(), since staging
// must change only the first and discarding the second. The root member must come before work,
// which is built from it.
struct HunkRepo {
    test_support::TempDir root{"gc-diff"};
    std::filesystem::path work = root / "work";

    HunkRepo() {
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        test_support::commit_file(work, "list.txt", numbered(), "first");
        test_support::write_file(work / "list.txt", numbered(2, 19));
    }
    std::string cached() { return git(work, {"diff", "--cached", "-U0", "--", "list.txt"}); }
    std::string worktree() { return test_support::read_file(work / "list.txt"); }
};

TEST(DiffView, NumberColumnsReserveAtLeastTwoDigits) {
    vesk_ui::text_render::TextRenderer text;
    const auto small = git_client::parse_file_patch("a.txt", "txt", "@@ -1,2 +1,3 @@\n a\n+b\n c\n");
    const auto large = git_client::parse_file_patch("a.txt", "txt", "@@ -1230,2 +1234,2 @@\n-a\n+b\n c\n");
    // The largest number here is 3, a single digit, but the column still keeps room for two. In
    // the other patch the last line is 1231 on the old side and 1235 on the new, which needs four.
    EXPECT_EQ(git_client::diff_metrics(text, &small).digits, 2);
    EXPECT_EQ(git_client::diff_metrics(text, &large).digits, 4);
    const auto m = git_client::diff_metrics(text, &small);
    EXPECT_GE(m.row_height, 18.0);
    EXPECT_GE(m.old_column, 40.0);
    EXPECT_GE(m.gutter, 96.0);
}

// The number columns fit the largest line number of the patch, read from its
// end only: a new or deleted file's lines number one side alone.
TEST(DiffView, NumberColumnsFitTheLargestNumberReadFromThePatchEnd) {
    const auto lines = [](char sign, int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) text += sign + std::to_string(i) + "\n";
        return text;
    };
    struct Case {
        const char* name;
        std::string patch;
        int digits;
    };
    // The sizes sit on both sides of a digit change, 99 against 100. The missing line feed case
    // ends in a marker rather than a numbered line, so the search has to look past it. In the last
    // case the early hunk reaches only 2, while the second one ends at 5002 and decides the width.
    const std::vector<Case> cases = {
        {"new file of 99 lines", "new file mode 100644\n@@ -0,0 +1,99 @@\n" + lines('+', 99), 2},
        {"new file of 100 lines", "new file mode 100644\n@@ -0,0 +1,100 @@\n" + lines('+', 100), 3},
        {"new file of 99 lines without a final line feed",
         "@@ -0,0 +1,99 @@\n" + lines('+', 99) + "\\ No newline at end of file\n", 2},
        {"deleted file of 1000 lines", "deleted file mode 100644\n@@ -1,1000 +0,0 @@\n" + lines('-', 1000), 4},
        {"insertion far down after an early hunk", "@@ -1,2 +1,2 @@\n-a\n+b\n c\n@@ -5000,0 +5001,2 @@\n+x\n+y\n", 4},
    };
    vesk_ui::text_render::TextRenderer text;
    for (const Case& c : cases) {
        const auto diff = git_client::parse_file_patch("a.txt", "txt", c.patch);
        EXPECT_EQ(git_client::diff_metrics(text, &diff).digits, c.digits) << c.name;
    }
    // Lines far from the end are not read: an old-side number no real patch
    // could give them changes nothing.
    auto added = git_client::parse_file_patch("a.txt", "txt", "@@ -0,0 +1,500 @@\n" + lines('+', 500));
    added.lines[10].old_line = 123456789u;
    EXPECT_EQ(git_client::diff_metrics(text, &added).digits, 3);
}

TEST(DiffView, SplitRowsPairRemovedAndAddedRuns) {
    const auto diff = git_client::parse_file_patch(
        "a.txt", "txt", "diff --git a/a.txt b/a.txt\n@@ -1,4 +1,3 @@\n ctx\n-r1\n-r2\n-r3\n+a1\n+lone\n ctx2\n");
    // lines: 0 meta, 1 header, 2 ctx, 3-5 removed, 6-7 added, 8 ctx.
    const std::vector<SplitRow> rows = git_client::split_rows(diff);
    // The meta line, the header and the two context lines take a row each, and the run of three
    // removed and two added lines takes three, the longer of its two sides: 4 + 3 = 7.
    ASSERT_EQ(rows.size(), 7u);
    // The count is a separate function and has to agree with the rows that are really built.
    EXPECT_EQ(git_client::split_row_count(diff), 7u);
    EXPECT_EQ(rows[2].left, 2u);  // context on both sides
    EXPECT_EQ(rows[2].right, 2u);
    EXPECT_EQ(rows[3].left, 3u);  // r1 | a1
    EXPECT_EQ(rows[3].right, 6u);
    // Lines pair by their place in the run and not by likeness: the second removed line meets the
    // second added one, whatever they say.
    EXPECT_EQ(rows[4].right, 7u);  // r2 | lone
    EXPECT_EQ(rows[5].left, 5u);  // r3 | (empty)
    EXPECT_EQ(rows[5].right, SplitRow::kNone);
    EXPECT_EQ(rows[6].left, 8u);
    EXPECT_EQ(rows[6].right, 8u);

    // Three removed lines then one added: three rows, the last two empty on the right.
    const auto lopsided = git_client::parse_file_patch("b.txt", "txt", "@@ -1,3 +1,1 @@\n-x\n-y\n-z\n+w\n");
    std::vector<SplitRow> pairs = git_client::split_rows(lopsided);
    ASSERT_EQ(pairs.size(), 4u);
    pairs.erase(pairs.begin());  // the hunk header
    // With the header at 0 and the removed lines at 1 to 3, the added line is entry 4 and goes
    // beside the first removed one.
    EXPECT_EQ(pairs[0].right, 4u);
    EXPECT_EQ(pairs[1].right, SplitRow::kNone);
    EXPECT_EQ(pairs[2].right, SplitRow::kNone);
}

TEST(DiffView, SplitRowsShowTheNoNewlineMarkerOnItsLinesSide) {
    // One file loses its final line feed, one gains it, one keeps lacking it.
    test_support::TempDir dir("gc-split-eof");
    const auto work = dir / "work";
    std::filesystem::create_directories(work);
    test_support::git_init(work);
    test_support::write_file(work / "lost.txt", "p\nq\n");
    test_support::write_file(work / "gained.txt", "one\ntwo");
    // Only the first line changes in this file, so its last line, without a line feed, appears as
    // context and the marker belongs to both sides.
    test_support::write_file(work / "kept.txt", "x\ny");
    git(work, {"add", "."});
    git(work, {"commit", "-qm", "first"});
    test_support::write_file(work / "lost.txt", "p\nQ");
    test_support::write_file(work / "gained.txt", "one\nTWO\n");
    test_support::write_file(work / "kept.txt", "X\ny");
    auto s = open_real(work);
    for (const std::string path : {"lost.txt", "gained.txt", "kept.txt"}) {
        SCOPED_TRACE(path);
        // git prints the marker after the line it speaks of: "-" old side, "+" new, " " both.
        const std::string patch = git(work, {"diff", "--", path});
        // The match starts at the line feed that ends the line before the marker, so this position
        // is also the end of the line the marker speaks of.
        const std::size_t marker = patch.find("\n\\ No newline at end of file");
        ASSERT_NE(marker, std::string::npos);
        // Searching back from just before that line feed finds the end of the line above, and one
        // further is the sign wanted. For lost.txt the line is "+Q", so the side is '+'; for
        // gained.txt it is "-two", giving '-'.
        const char side = patch[patch.rfind('\n', marker - 1) + 1];
        // The false in the key picks the unstaged diff, the same one that the plain git diff above
        // prints.
        const auto it = s->app->snapshot.diffs.find(git_client::DiffKey{path, false});
        ASSERT_NE(it, s->app->snapshot.diffs.end());
        const auto& lines = it->second.lines;
        std::size_t rows_with_marker = 0;
        for (const SplitRow& row : git_client::split_rows(it->second)) {
            const auto is_marker = [&](std::size_t i) {
                // An empty side holds kNone, which is no index into the lines, so it has to be
                // ruled out before the lookup.
                return i != SplitRow::kNone && lines[i].text == "\\ No newline at end of file";
            };
            if (!is_marker(row.left) && !is_marker(row.right)) continue;
            ++rows_with_marker;
            // A '-' marker shows on the left only, a '+' marker on the right only, and a context
            // marker on both, hence the two tests by exclusion.
            EXPECT_EQ(is_marker(row.left), side != '+');
            EXPECT_EQ(is_marker(row.right), side != '-');
        }
        // Even a marker that belongs to both sides takes a single row, with the same text left and
        // right.
        EXPECT_EQ(rows_with_marker, 1u);
    }
    // The changed line and its replacement still share a row.
    const auto& gained = s->app->snapshot.diffs.at(git_client::DiffKey{"gained.txt", false});
    const auto rows = git_client::split_rows(gained);
    // In this patch the marker stands between "-two" and "+TWO". It must not end the run, or the
    // two lines would land in separate rows.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const SplitRow& r) {
        return r.left != SplitRow::kNone && r.right != SplitRow::kNone && gained.lines[r.left].text == "two" &&
               gained.lines[r.right].text == "TWO";
    }));
}

TEST(DiffView, StageAndUnstageOneHunk) {
    HunkRepo repo;
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->has("git.hunk:0:Toggle"));
    ASSERT_TRUE(s->has("git.hunk:1:Discard"));
    EXPECT_EQ(s->node("git.hunk:1:Toggle")->label, "Stage hunk");

    ASSERT_TRUE(s->activate("git.hunk:1:Toggle"));
    const std::string cached = repo.cached();
    EXPECT_NE(cached.find("+line 19 changed"), std::string::npos);
    EXPECT_EQ(cached.find("line 2 changed"), std::string::npos);

    // The staged side shows only the unstage button and no discard controls.
    ASSERT_TRUE(s->activate("git.change.open:Staged:list.txt"));
    // The staged diff holds one hunk only, so what was hunk 1 on the unstaged side is hunk 0 here.
    // Hunk indexes count within the diff on show.
    EXPECT_EQ(s->node("git.hunk:0:Toggle")->label, "Unstage hunk");
    EXPECT_FALSE(s->has("git.hunk:0:Discard"));
    EXPECT_FALSE(s->has("git.discard-file"));
    ASSERT_TRUE(s->activate("git.hunk:0:Toggle"));
    EXPECT_EQ(repo.cached(), "");
    EXPECT_EQ(repo.worktree(), numbered(2, 19));  // the work is untouched
}

TEST(DiffView, DiscardingAHunkTakesTwoPressesOnTheSameButton) {
    HunkRepo repo;
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->activate("git.hunk:0:Discard"));
    // The first press only records which hunk is armed; the file on disk stays as it was.
    EXPECT_TRUE(s->app->pending_discard.is_hunk(0));
    EXPECT_EQ(repo.worktree(), numbered(2, 19));

    // Another hunk's discard arms that one instead.
    ASSERT_TRUE(s->activate("git.hunk:1:Discard"));
    EXPECT_TRUE(s->app->pending_discard.is_hunk(1));
    EXPECT_EQ(repo.worktree(), numbered(2, 19));

    // A press elsewhere disarms.
    s->harness->click(900.0, 700.0);
    s->harness->frame();
    EXPECT_TRUE(s->app->pending_discard.is_none());

    ASSERT_TRUE(s->activate("git.hunk:1:Discard"));
    ASSERT_TRUE(s->activate("git.hunk:1:Discard"));
    EXPECT_EQ(repo.worktree(), numbered(2, 0));
    // The other hunk survives, so git still reports the file as changed.
    EXPECT_EQ(git(repo.work, {"diff", "--stat"}).find("list.txt") != std::string::npos, true);
}

TEST(DiffView, DiscardFileTakesTwoPresses) {
    HunkRepo repo;
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->has("git.discard-file"));
    ASSERT_TRUE(s->activate("git.discard-file"));
    EXPECT_TRUE(s->app->pending_discard.is_file());
    EXPECT_EQ(repo.worktree(), numbered(2, 19));
    ASSERT_TRUE(s->activate("git.discard-file"));
    // Both edits are gone at once: the text is back to the committed one, and the empty status
    // shows that neither index nor worktree differs from HEAD.
    EXPECT_EQ(repo.worktree(), numbered());
    EXPECT_EQ(git(repo.work, {"status", "--porcelain"}), "");
}

TEST(DiffView, SplitLayoutHasNoHunkButtonsAndSampleHasNoDiscardFile) {
    HunkRepo repo;
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->activate("git.diff-layout"));
    EXPECT_TRUE(s->app->settings.split);
    EXPECT_FALSE(s->has("git.hunk:0:Toggle"));
    // Discarding the whole file does not depend on hunks, so that button stays in the split
    // layout.
    EXPECT_TRUE(s->has("git.discard-file"));

    auto sample = open_sample();
    EXPECT_FALSE(sample->has("git.discard-file"));
}

TEST(DiffView, HunkButtonsScrolledAwayHaveNoTargets) {
    HunkRepo repo;
    // A window only 300 high leaves too little room for the whole diff, so there is something to
    // scroll.
    auto s = open_real(repo.work, 1280, 300);
    // The offset is in the units of the row height, so ten rows are multiplied out. It is set
    // directly, and the frame after it rebuilds the button targets.
    s->app->diff_scroll = 10 * s->app->views.diff_row_height;
    s->harness->frame();
    EXPECT_FALSE(s->has("git.hunk:0:Toggle"));
    for (const auto& t : s->app->views.hunk_targets) {
        // Any button still on offer must start below the header and the file bar, so a press on
        // those never reaches a hunk button scrolled beneath them.
        EXPECT_GE(t.rect.y0, s->app->views.header_height + s->app->views.file_bar_height);
    }
}

// For people to look at: a worktree file with its discard buttons, one hunk armed.
TEST(DiffView, ScreenshotOfArmedHunkDiscard) {
    HunkRepo repo;
    const char* dir = std::getenv("GC_SCREENSHOT_DIR");
    // Without the environment variable the pictures go to a folder under the current directory,
    // which is created if needed.
    const auto out = dir ? std::filesystem::path(dir) : std::filesystem::current_path() / "view-screenshots";
    std::filesystem::create_directories(out);
    for (auto theme : {vesk_ui::Theme::Light, vesk_ui::Theme::Dark}) {
        auto s = open_real(repo.work, 1280, 800, theme);
        // One press arms the hunk without discarding it, so the repository is unchanged and the
        // second theme opens the same two hunks.
        ASSERT_TRUE(s->activate("git.hunk:1:Discard"));
        const auto file = out / ("diff-armed-hunk-" + std::string(vesk_ui::theme_name(theme)) + ".png");
        ASSERT_TRUE(s->harness->render_png(file));
        // The size only shows that a picture of some substance was written; its content is left to
        // the person looking.
        EXPECT_GT(std::filesystem::file_size(file), 1000u);
    }
}

}  // namespace
