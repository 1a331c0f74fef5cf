// The Changes pane: labels, the avatar colour, row targets against the commit
// box, and activations that change a real repository as a click does,
// checked with git.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "views/changes_view.hpp"

using namespace views_test;
using test_support::git;
using test_support::git_line;
using git_client::ChangeArea;

namespace {

// Each test builds its own repository with two commits, so staging and committing in one test
// cannot reach another. The member order matters: work is built from root, so root must be
// declared first.
struct ChangesRepo {
    test_support::TempDir root{"gc-changes"};
    std::filesystem::path work = root / "work";

    ChangesRepo() {
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        test_support::commit_file(work, "a.txt", "one\n", "first");
        test_support::commit_file(work, "src/b.txt", "two\n", "second");
    }
    // Only the worktree changes here. A path that is already committed then shows as Unstaged and
    // a new one as Untracked, until something adds it to the index.
    void write(const std::string& path, const std::string& text) { test_support::write_file(work / path, text); }
    // One path per line, in path order, each ended by a line feed. An empty string means the index
    // equals HEAD.
    std::string staged_names() { return git(work, {"diff", "--cached", "--name-only"}); }
};

TEST(ChangesView, CommitButtonLabel) {
    EXPECT_EQ(git_client::commit_button_label(0), "Commit");
    EXPECT_EQ(git_client::commit_button_label(1), "Commit 1 file");
    EXPECT_EQ(git_client::commit_button_label(3), "Commit 3 files");
}

// Reference values from an independent SipHash-1-3 (zero key) over the bytes and a 0xFF terminator.
TEST(ChangesView, AvatarColourFollowsSipHashOfTheEmail) {
    // The hash must stay unsigned: the first value is above the signed 64-bit maximum, and a
    // signed remainder would come out negative. Taken as it is, 16547816959700639830 % 6 gives
    // colour index 4.
    struct Case {
        const char* email;
        std::uint64_t hash;
    } cases[] = {{"marek@renderer.dev", 16547816959700639830ull},
                 {"", 3476900567878811119ull},
                 {"ada@lovelace.org", 4713563229852883041ull}};
    for (int round = 0; round < 2; ++round) {  // the second round is answered from memory
        for (const auto& c : cases) {
            EXPECT_EQ(git_client::avatar_hash(c.email), c.hash) << c.email;
            EXPECT_EQ(git_client::avatar_colour_index(c.email), int(c.hash % 6)) << c.email;
        }
    }
}

TEST(ChangesView, StageAndUnstageAFileByActivation) {
    ChangesRepo repo;
    // The repository commits a.txt as "one\n", so the extra line makes it an unstaged change,
    // while new.txt has never been added and starts as untracked.
    repo.write("a.txt", "one\nmore\n");
    repo.write("new.txt", "fresh\n");
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->has("git.change.open:Unstaged:a.txt"));
    EXPECT_FALSE(s->has("git.changes.unstage-all:Staged"));  // empty section: no link

    ASSERT_TRUE(s->activate("git.change.Stage:Unstaged:a.txt"));
    EXPECT_EQ(repo.staged_names(), "a.txt\n");
    // Once staged, the same file is reached under a new id: both the verb and the section in it
    // change, so an id from before the press no longer fits.
    ASSERT_TRUE(s->has("git.change.Unstage:Staged:a.txt"));

    ASSERT_TRUE(s->activate("git.change.Unstage:Staged:a.txt"));
    EXPECT_EQ(repo.staged_names(), "");

    // The link sits on the Untracked section, yet a.txt, by now back among the unstaged files, is
    // staged along with new.txt.
    ASSERT_TRUE(s->activate("git.changes.stage-all:Untracked"));
    EXPECT_EQ(repo.staged_names(), "a.txt\nnew.txt\n");
    ASSERT_TRUE(s->activate("git.changes.unstage-all:Staged"));
    EXPECT_EQ(repo.staged_names(), "");
}

TEST(ChangesView, OpenFileSelectsItAndArrowsWalkTheLists) {
    ChangesRepo repo;
    repo.write("a.txt", "changed\n");
    repo.write("src/b.txt", "changed\n");
    auto s = open_real(repo.work);
    // Nothing has been pressed yet: opening the repository already selects the first change.
    EXPECT_TRUE(s->node("git.change.open:Unstaged:a.txt")->selected);
    ASSERT_TRUE(s->activate("git.change.open:Unstaged:src/b.txt"));
    EXPECT_TRUE(s->node("git.change.open:Unstaged:src/b.txt")->selected);
    EXPECT_FALSE(s->node("git.change.open:Unstaged:a.txt")->selected);
    // Up starts from the row selected by the activation, src/b.txt, and moves to the one above it.
    // The frame that follows rebuilds the nodes, so the next check reads the new selection.
    s->harness->key(vesk_ui::event::Key::Up);
    s->harness->frame();
    EXPECT_TRUE(s->node("git.change.open:Unstaged:a.txt")->selected);
}

TEST(ChangesView, CommitWithATypedMessage) {
    ChangesRepo repo;
    repo.write("a.txt", "one\ntwo\n");
    // Staged before the app opens the repository, so a missing commit button below can only be due
    // to the message, not to an empty index.
    git(repo.work, {"add", "a.txt"});
    auto s = open_real(repo.work);
    EXPECT_FALSE(s->has("git.changes.commit"));  // no message yet

    ASSERT_TRUE(s->activate("git.commit-message"));
    s->harness->type_text("   ");
    s->harness->frame();
    EXPECT_FALSE(s->has("git.changes.commit"));  // spaces only

    // The input still holds the three spaces. Clearing it makes the typed words the whole message,
    // and focus stays in the input, so typing needs no second activation.
    s->app->commit_input.set_text("");
    s->harness->type_text("Add a second line");
    s->harness->frame();
    ASSERT_TRUE(s->has("git.changes.commit"));
    ASSERT_TRUE(s->activate("git.changes.commit"));
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%s"}), "Add a second line");
    EXPECT_EQ(repo.staged_names(), "");
    // A successful commit also leaves the Changes screen and shows the history.
    EXPECT_EQ(s->app->screen, git_client::Screen::History);
}

TEST(ChangesView, EnterInTheMessageCommitsAndEscapeLeavesTheInput) {
    ChangesRepo repo;
    repo.write("a.txt", "one\nthree\n");
    git(repo.work, {"add", "a.txt"});
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->activate("git.commit-message"));
    s->harness->type_text("draft");
    // Escape only gives up the focus. The draft stays in the input and nothing is committed, so
    // HEAD is still "second".
    s->harness->key(vesk_ui::event::Key::Escape);
    EXPECT_EQ(s->app->focused_input, git_client::FocusedInput::None);
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%s"}), "second");

    ASSERT_TRUE(s->activate("git.commit-message"));
    // Typing continues after the kept draft: "draft" and " by enter" join into the subject checked
    // at the end.
    s->harness->type_text(" by enter");
    s->harness->key(vesk_ui::event::Key::Enter);
    s->settle();  // the commit runs on the worker
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%s"}), "draft by enter");
}

// Many untracked files overflow the list: rows under the commit box answer
// only in their visible part, and rows scrolled away have no targets.
TEST(ChangesView, RowsUnderTheCommitBoxOnlyReactInTheirVisiblePart) {
    ChangesRepo repo;
    // Numbering from 100 to 139 keeps the names equally long, so sorting by name gives the same
    // order as counting.
    for (int i = 0; i < 40; ++i) repo.write("f" + std::to_string(100 + i) + ".txt", "x\n");
    auto s = open_real(repo.work);
    vesk_ui::text_render::TextRenderer text;
    const auto m = git_client::changes_metrics(text);
    // The list ends where the commit box begins, measured up from the bottom of a window 800 high.
    const double list_bottom = 800.0 - m.commit_box_height;
    EXPECT_LT(s->rect("git.commit-message").y0, 800.0);
    EXPECT_GT(s->rect("git.commit-message").y0, list_bottom);

    // Find a scroll offset that leaves a row half under the box.
    std::optional<git_client::PaneTarget> cut;
    // Scrolling by up to one row pitch is enough, as rows repeat at that distance and some row
    // must cross the edge of the box on the way. The loop stops at the first cut row and keeps
    // that scroll offset for the clicks.
    for (double scroll = 0.0; scroll < m.row_pitch && !cut; scroll += 5.0) {
        s->app->pane_scroll = scroll;
        // Targets are rebuilt as a frame is painted, so the new offset counts only after this
        // call.
        s->harness->frame();
        std::size_t rows = 0;
        for (const auto& t : s->app->views.pane_targets) {
            if (t.kind != git_client::PaneTarget::Kind::OpenFile) continue;
            ++rows;
            EXPECT_LE(t.rect.y1, list_bottom);
            EXPECT_GE(t.rect.y0, s->app->views.header_height);
            // Ending exactly at the list's bottom is not enough, since a whole row could end there
            // too. Being over 2 shorter than a full row shows that the box covers part of it.
            if (t.rect.y1 == list_bottom && t.rect.height() < m.row_height - 2.0) cut = t;
        }
        EXPECT_GT(rows, 5u);
        EXPECT_LT(rows, 40u);  // rows scrolled away have no targets
    }
    ASSERT_TRUE(cut.has_value());
    const double x = cut->rect.x0 + 40.0;
    // The two clicks differ by 2 in height, one on each side of the edge, so only the clipping
    // decides which of them selects the row.
    s->harness->click(x, list_bottom + 1.0);  // the hidden part, inside the commit box
    s->harness->frame();
    EXPECT_NE(s->app->selection->index, cut->index);
    s->harness->click(x, list_bottom - 1.0);  // the visible part
    s->harness->frame();
    // An index counts within its own list, so the list has to be checked along with it.
    EXPECT_EQ(s->app->selection->list, ChangeArea::Untracked);
    EXPECT_EQ(s->app->selection->index, cut->index);
}

}  // namespace

namespace {

// The row of a conflicted file stages it as the resolution: labelled so, armed first while the markers
// remain, and with no discard on offer.
TEST(ChangesView, ConflictedRowMarksResolvedAfterArming) {
    ChangesRepo repo;
    // Both branches replace the single line of a.txt after the same parent commit, so the merge
    // has to stop with a conflict.
    git(repo.work, {"checkout", "-q", "-b", "side"});
    test_support::commit_file(repo.work, "a.txt", "side\n", "side");
    git(repo.work, {"checkout", "-q", "main"});
    test_support::commit_file(repo.work, "a.txt", "main\n", "main");
    test_support::git_result(repo.work, {"merge", "side"});
    auto s = open_real(repo.work);
    // The conflicted file is listed under Staged, but its row offers Resolve in place of Unstage.
    ASSERT_FALSE(s->has("git.change.Unstage:Staged:a.txt"));
    auto resolve = s->node("git.change.Resolve:Staged:a.txt");
    ASSERT_TRUE(resolve);
    EXPECT_EQ(resolve->label, "Mark a.txt resolved (stage)");

    ASSERT_TRUE(s->activate("git.change.Resolve:Staged:a.txt"));
    EXPECT_EQ(s->node("git.change.Resolve:Staged:a.txt")->label,
              "Stage a.txt with conflict markers? Press again to stage");
    // Unmerged index entries are still there, so the first press changed only the label and not
    // the repository.
    EXPECT_NE(git(repo.work, {"ls-files", "-u"}), "");

    // Opening the file between the two presses leaves the row armed. Otherwise the single press
    // below would only arm it again and the index would stay unmerged.
    ASSERT_TRUE(s->activate("git.change.open:Staged:a.txt"));
    EXPECT_FALSE(s->has("git.discard-file"));

    ASSERT_TRUE(s->activate("git.change.Resolve:Staged:a.txt"));
    // Staging replaces the unmerged entries with one ordinary entry, which empties this listing.
    // The file then counts as staged because its text, markers included, differs from HEAD.
    EXPECT_EQ(git(repo.work, {"ls-files", "-u"}), "");
    EXPECT_EQ(repo.staged_names(), "a.txt\n");
}

}  // namespace
