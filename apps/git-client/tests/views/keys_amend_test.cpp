// Keyboard paging, staging and committing from the keyboard, the shortcut
// list, the amend toggle and the message hints, on real repositories checked
// with git.
#include <gtest/gtest.h>

#include <string>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "views/changes_commit_box.hpp"
#include "views/diff_view.hpp"
#include "settings/recent_repositories.hpp"
#include "views/scrollbar.hpp"

using namespace views_test;
using test_support::git;
using test_support::git_line;
namespace ev = vesk_ui::event;

namespace {

// Two commits, so HEAD~1 exists for the tests that compare an amended commit's parent, and one
// unstaged change to a file long enough to scroll. The second commit carries a body, which the
// amend test needs to tell a whole message from its subject.
struct Repo {
    test_support::TempDir root{"gc-keys"};
    // Initialised from root, so it has to stay declared after it.
    std::filesystem::path work = root / "work";
    Repo() {
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        std::string big;
        for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i) + "\n";
        test_support::commit_file(work, "big.txt", big, "first");
        test_support::commit_file(work, "b.txt", "b\n", "Second\n\nBody text.");
        std::string changed;
        // No new line equals an old one, so the diff has no context to shorten it: 2,000 lines
        // removed and 2,000 added.
        for (int i = 0; i < 2000; ++i) changed += "changed " + std::to_string(i) + "\n";
        test_support::write_file(work / "big.txt", changed);
    }
};

// The page step is measured from the first press and the later offsets are compared with it, so
// the test depends on the steps being equal and not on an exact pane height.
TEST(Keys, PagingMovesTheDiffByAPageAndHomeEndReachTheEnds) {
    Repo repo;
    auto s = open_real(repo.work);
    auto& app = *s->app;
    ASSERT_TRUE(app.selected_diff());
    EXPECT_EQ(app.diff_scroll, 0.0);
    s->harness->key(ev::Key::PageDown);
    const double page = app.diff_scroll;
    // Wide bounds: they catch a step of a few rows or a jump to the end, while leaving room for
    // changes in layout.
    EXPECT_GT(page, 300.0);
    EXPECT_LT(page, 800.0);
    s->harness->key(ev::Key::PageDown);
    EXPECT_DOUBLE_EQ(app.diff_scroll, 2.0 * page);
    s->harness->key(ev::Key::PageUp);
    EXPECT_DOUBLE_EQ(app.diff_scroll, page);
    s->harness->key(ev::Key::End);
    const double end = app.diff_scroll;
    // 4,000 changed rows: the end is far beyond what the wheel reached before.
    EXPECT_GT(end, 3000.0 * app.views.diff_row_height);
    // A page past the end has to be clamped, leaving the offset exactly where End put it.
    s->harness->key(ev::Key::PageDown);
    EXPECT_DOUBLE_EQ(app.diff_scroll, end);
    s->harness->key(ev::Key::Home, ev::Modifiers{.ctrl = true});
    EXPECT_EQ(app.diff_scroll, 0.0);
}

// Returns the scrollbar recorded for an area, or null when that area has none. The pointer leads
// into the app's own list, so look it up again after input instead of keeping it across a repaint.
const git_client::ScrollbarTarget* bar_of(git_client::GitClientApp& app, git_client::ScrollArea area) {
    for (const auto& bar : app.views.scrollbars) {
        if (bar.area == static_cast<int>(area)) return &bar;
    }
    return nullptr;
}


// The scroll limit has to come from the split layout's own row count. With the unified count, End
// would run about 2,000 rows past the last line.
TEST(Scrollbars, SplitLayoutScrollsToItsLastRowAndNoFurther) {
    Repo repo;
    auto s = open_real(repo.work);
    auto& app = *s->app;
    const git_client::FileDiff* diff = app.selected_diff();
    ASSERT_TRUE(diff);
    // Side by side, each removed line shares its row with the added one: half the rows.
    const std::size_t rows = git_client::split_row_count(*diff);
    // The bound leaves some slack over an exact half: 4,000 lines allow fewer than 2,400 rows. It
    // multiplies before dividing because this is integer arithmetic.
    ASSERT_LT(rows, diff->lines.size() * 6 / 10);
    ASSERT_TRUE(s->activate("git.diff-layout"));
    ASSERT_TRUE(app.settings.split);
    s->harness->key(ev::Key::End);
    const auto* bar = bar_of(app, git_client::ScrollArea::Diff);
    ASSERT_NE(bar, nullptr);
    // The content is 8 units taller than its rows, and the largest offset is that height less the
    // visible part.
    const double content = double(rows) * app.views.diff_row_height + 8.0;
    EXPECT_DOUBLE_EQ(bar->content, content);
    EXPECT_DOUBLE_EQ(app.diff_scroll, content - bar->view);
    // The wheel stops there too.
    s->harness->wheel_lines(900, 400, -1000);
    EXPECT_DOUBLE_EQ(app.diff_scroll, content - bar->view);
}
// The steps build on each other: page down from the top, page back, drag to the end, then drag
// half way up. Each one starts from the offset the last one left.
TEST(Scrollbars, DiffBarPagesOnTheTrackAndFollowsADraggedThumb) {
    Repo repo;
    auto s = open_real(repo.work);
    auto& app = *s->app;
    const auto* bar = bar_of(app, git_client::ScrollArea::Diff);
    ASSERT_NE(bar, nullptr);
    const double limit = bar->content - bar->view;
    EXPECT_GT(limit, 3000.0 * app.views.diff_row_height);
    // The thumb is as long as the view is against the content, but never tiny.
    EXPECT_GE(bar->thumb.height(), 24.0);
    const double x = bar->track.center().x;

    // At offset 0 the thumb sits at the top, so a press just above the track's lower end lands
    // below it and pages down by nine tenths of the view, keeping some rows in sight.
    s->harness->click(x, bar->track.y1 - 4.0);
    EXPECT_NEAR(app.diff_scroll, bar_of(app, git_client::ScrollArea::Diff)->view * 0.9, 0.01);
    // The page down has moved the thumb off the track's top edge, so this press falls above it and
    // pages back.
    s->harness->click(x, bar_of(app, git_client::ScrollArea::Diff)->track.y0 + 1.0);
    EXPECT_EQ(app.diff_scroll, 0.0);

    bar = bar_of(app, git_client::ScrollArea::Diff);
    const double grab_y = bar->thumb.center().y;
    // The pointer ends 200 units below the track, so the offset has to stop at the limit and the
    // thumb at the track's end.
    s->harness->drag(x, grab_y, x, bar->track.y1 + 200.0);
    EXPECT_DOUBLE_EQ(app.diff_scroll, limit);
    bar = bar_of(app, git_client::ScrollArea::Diff);
    EXPECT_NEAR(bar->thumb.y1, bar->track.y1, 0.01);
    // Back up half way: the offset follows the thumb.
    const double travel = bar->track.height() - bar->thumb.height();
    // The thumb can move by the track's height less its own, and that distance stands for the
    // whole limit. With a track of 600 and a thumb of 24, dragging 288 of the 576 gives half the
    // limit.
    s->harness->drag(x, bar->thumb.center().y, x, bar->thumb.center().y - travel / 2.0);
    EXPECT_NEAR(app.diff_scroll, limit / 2.0, limit / 100.0);
}

// 60 new files and the changed one overflow the pane. The second repository has a single change,
// which fits, so no bar may be recorded for it.
TEST(Scrollbars, LongFileListAndShortOnesHaveNone) {
    Repo repo;
    for (int i = 0; i < 60; ++i) test_support::write_file(repo.work / ("new" + std::to_string(i) + ".txt"), "x\n");
    auto s = open_real(repo.work);
    auto& app = *s->app;
    const auto* bar = bar_of(app, git_client::ScrollArea::FileList);
    ASSERT_NE(bar, nullptr);
    const double x = bar->track.center().x;
    s->harness->drag(x, bar->thumb.center().y, x, bar->track.y1 + 100.0);
    EXPECT_DOUBLE_EQ(app.pane_scroll, app.views.pane_scroll_limit);
    // The last row is in view.
    EXPECT_TRUE(s->has("git.change.open:Untracked:" + app.snapshot.untracked.back().path));

    Repo small;
    // Deleting the tracked file still leaves one row in the list, a deletion, so the missing bar
    // is not due to an empty list.
    std::filesystem::remove(small.work / "big.txt");
    auto t = open_real(small.work);
    EXPECT_EQ(bar_of(*t->app, git_client::ScrollArea::FileList), nullptr);
}

// Space and Enter both toggle: the file is staged, unstaged and staged again without being
// selected anew, so the selection has to follow it between the lists. It ends staged because the
// commit needs it.
TEST(Keys, SpaceAndEnterStageTheSelectedFileAndCtrlEnterCommits) {
    Repo repo;
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->app->selection);
    // Each press re-reads the repository; the next key acts on what it shows.
    s->harness->key(ev::Key::Character, {}, " ");
    // Staging finishes in the background, so git is asked, and the next key sent, after things
    // have settled.
    s->settle();
    EXPECT_EQ(git(repo.work, {"diff", "--cached", "--name-only"}), "big.txt\n");
    s->harness->key(ev::Key::Enter);
    s->settle();
    EXPECT_EQ(git(repo.work, {"diff", "--cached", "--name-only"}), "");
    s->harness->key(ev::Key::Enter);
    s->settle();
    ASSERT_EQ(git(repo.work, {"diff", "--cached", "--name-only"}), "big.txt\n");

    ASSERT_TRUE(s->activate("git.commit-message"));
    s->harness->type_text("From the keyboard");
    s->harness->key(ev::Key::Escape);  // leave the box: Ctrl+Enter commits from anywhere
    s->harness->key(ev::Key::Enter, ev::Modifiers{.ctrl = true});
    s->settle();
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%s"}), "From the keyboard");
}

// The file is staged beforehand so that a typed message is all the Commit button still lacks.
TEST(Keys, TabCyclesFilesDiffBoxAmendCommitAndBack) {
    Repo repo;
    git(repo.work, {"add", "big.txt"});
    auto s = open_real(repo.work);
    auto& app = *s->app;
    using git_client::FocusZone;
    s->harness->key(ev::Key::Tab);
    EXPECT_EQ(app.focus_zone, FocusZone::Files);
    s->harness->key(ev::Key::Tab);
    EXPECT_EQ(app.focus_zone, FocusZone::Diff);
    // With the diff focused, Down scrolls by one row; this shows that Tab moved the keys' target
    // and not just a marker.
    s->harness->key(ev::Key::Down);
    EXPECT_DOUBLE_EQ(app.diff_scroll, app.views.diff_row_height);
    s->harness->key(ev::Key::Tab);
    EXPECT_EQ(app.focused_input, git_client::FocusedInput::Commit);
    // Typing goes to the box; Tab leaves it for Amend, skipping the Commit button while it is disabled.
    s->harness->type_text("Typed");
    s->harness->key(ev::Key::Tab);
    EXPECT_EQ(app.focus_zone, FocusZone::Amend);
    EXPECT_EQ(app.focused_input, git_client::FocusedInput::None);
    // A staged file and a message have enabled the button, so the cycle now stops on it.
    s->harness->key(ev::Key::Tab);
    EXPECT_EQ(app.focus_zone, FocusZone::CommitButton);
    s->harness->key(ev::Key::Tab, ev::Modifiers{.shift = true});
    EXPECT_EQ(app.focus_zone, FocusZone::Amend);
    s->harness->key(ev::Key::Tab);
    // Enter acts on the focused zone: here it commits, whereas with the file list in focus it
    // would toggle staging.
    s->harness->key(ev::Key::Enter);
    s->settle();  // the commit runs on the worker
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%s"}), "Typed");
}

// The list is closed once by a key and once by a click in the window's corner, and reopened in
// between, so both ways are covered.
TEST(Keys, QuestionMarkListsTheShortcutsAndAnyPressClosesIt) {
    Repo repo;
    auto s = open_real(repo.work);
    EXPECT_FALSE(s->has("git.shortcuts"));
    s->harness->key(ev::Key::Character, {}, "?");
    auto node = s->node("git.shortcuts");
    ASSERT_TRUE(node);
    EXPECT_NE(node->value.find("Ctrl+Enter: Commit"), std::string::npos) << node->value;
    s->harness->key(ev::Key::Escape);
    EXPECT_FALSE(s->has("git.shortcuts"));
    s->harness->key(ev::Key::Character, {}, "?");
    s->harness->click(5, 5);
    EXPECT_FALSE(s->has("git.shortcuts"));
}

// Turning amend on replaces the typed draft with the last commit's whole message, so the draft has
// to be kept aside and restored when amend is turned off.
TEST(Amend, ToggleFillsTheLastMessageAndAmendsWithGitChecking) {
    Repo repo;
    const std::string parent = git_line(repo.work, {"rev-parse", "HEAD~1"});
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->has("git.changes.amend"));
    EXPECT_FALSE(s->node("git.changes.amend")->selected);
    s->app->commit_input.set_text("draft");
    ASSERT_TRUE(s->activate("git.changes.amend"));
    EXPECT_TRUE(s->node("git.changes.amend")->selected);
    EXPECT_EQ(s->app->commit_input.text(), "Second\n\nBody text.");
    // Nothing staged: the amend only rewords.
    ASSERT_TRUE(s->has("git.changes.commit"));
    EXPECT_EQ(s->node("git.changes.commit")->label, "Amend last commit");
    // Switching off gives the draft back.
    ASSERT_TRUE(s->activate("git.changes.amend"));
    EXPECT_EQ(s->app->commit_input.text(), "draft");
    ASSERT_TRUE(s->activate("git.changes.amend"));
    s->app->commit_input.set_text("Second, reworded");
    ASSERT_TRUE(s->activate("git.changes.commit"));
    s->settle();
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%B"}), "Second, reworded");
    // The same parent as before means the tip was replaced. An ordinary commit would have made the
    // old tip the parent.
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "HEAD~1"}), parent);
    // Git writes this reflog entry for an amend, so it tells a real amend from a reset followed by
    // a new commit.
    EXPECT_EQ(git_line(repo.work, {"reflog", "-1", "--format=%gs"}), "commit (amend): Second, reworded");
    // Amend switches itself off after success; left on, the next commit would rewrite this one.
    EXPECT_FALSE(s->app->amend);
}

// The first press leaves HEAD alone and explains why in the status message; a second press goes
// ahead.
TEST(Amend, PublishedCommitWarnsOnTheFirstPress) {
    Repo repo;
    test_support::TempDir remote{"gc-keys-remote"};
    test_support::git_init(remote.path(), true);
    git(repo.work, {"remote", "add", "origin", remote.str()});
    // Setting the upstream matters: the warning is about commits the upstream branch already has.
    git(repo.work, {"push", "-q", "-u", "origin", "main"});
    const std::string head = git_line(repo.work, {"rev-parse", "HEAD"});
    auto s = open_real(repo.work);
    ASSERT_TRUE(s->activate("git.changes.amend"));
    s->app->commit_input.set_text("Rewrite published");
    ASSERT_TRUE(s->activate("git.changes.commit"));
    s->settle();
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "HEAD"}), head);
    ASSERT_TRUE(s->app->status_message);
    EXPECT_NE(s->app->status_message->find("already on its upstream"), std::string::npos);
    ASSERT_TRUE(s->activate("git.changes.commit"));
    s->settle();
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%s"}), "Rewrite published");
    // The old commit can still be named by its id after the amend, so its parent is compared with
    // the new one's.
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "HEAD~1"}), git_line(repo.work, {"rev-parse", head + "~1"}));
}

TEST(OpenAnother, CtrlOOpensAnotherAndTheRecentListGoesBack) {
    Repo first;
    Repo second;
    // An extra commit gives the two otherwise equal repositories different newest summaries, which
    // show below which one is open.
    test_support::commit_file(second.work, "only-in-second.txt", "2\n", "Second repository");
    auto s = open_real(first.work);
    auto& app = *s->app;
    // A copy, because the app's path changes when the other repository opens.
    const std::string first_path = *app.repository_path;
    s->harness->key(ev::Key::Character, ev::Modifiers{.ctrl = true}, "o");
    ASSERT_TRUE(s->has("git.open-path"));
    EXPECT_EQ(s->node("git.open-path")->value, first_path);
    // Escape goes back to the repository that stayed open.
    s->harness->key(ev::Key::Escape);
    ASSERT_TRUE(s->has("git.screen.changes"));
    EXPECT_EQ(*app.repository_path, first_path);

    s->harness->key(ev::Key::Character, ev::Modifiers{.ctrl = true}, "o");
    // Replaces the path the box was filled with; typing could have added to it.
    app.path_input.set_text(second.work.string());
    s->harness->key(ev::Key::Enter);
    s->settle();
    ASSERT_TRUE(s->has("git.screen.changes"));
    EXPECT_EQ(app.snapshot.commits.front().summary, "Second repository");
    s->harness->frame();
    ASSERT_EQ(app.recent_repositories.size(), 2u);
    // The newest comes first, so the repository just left is second.
    EXPECT_EQ(app.recent_repositories[1], first_path);

    s->harness->key(ev::Key::Character, ev::Modifiers{.ctrl = true}, "o");
    ASSERT_TRUE(s->activate("git.recent:" + first_path));
    s->settle();
    EXPECT_EQ(*app.repository_path, first_path);
    EXPECT_EQ(app.snapshot.commits.front().summary, "Second");
}

// Ten paths leave r9 to r2, with r0 and r1 dropped. Remembering r5 again moves it to the front
// instead of adding a ninth entry or pushing out r2.
TEST(OpenAnother, RecentListKeepsEightNewestFirstWithoutRepeats) {
    auto document = vesk_ui::persist::Document::in_memory();
    for (int i = 0; i < 10; ++i) git_client::remember_recent_repository(document, "/r" + std::to_string(i));
    git_client::remember_recent_repository(document, "/r5");
    const std::vector<std::string> expected = {"/r5", "/r9", "/r8", "/r7", "/r6", "/r4", "/r3", "/r2"};
    EXPECT_EQ(git_client::read_recent_repositories(document), expected);
    // The settings hold text: a path that is not UTF-8 is left out of them.
    git_client::remember_recent_repository(document, "/caf\xe9");
    EXPECT_EQ(git_client::read_recent_repositories(document), expected);
}

// The length is that of the first line in characters, not bytes: the last case takes 7 bytes in
// UTF-8 and counts as 5. A second line of spaces passes as blank, and a message without one raises
// no hint.
TEST(CommitMessage, SubjectLengthAndSecondLine) {
    struct Case {
        const char* message;
        std::size_t length;
        bool second_not_blank;
    } cases[] = {
        {"", 0, false},
        {"Fix it", 6, false},
        {"Fix it\n\nBody", 6, false},
        {"Fix it\nbody right under", 6, true},
        {"Fix it\n   \nBody", 6, false},
        {"Grüße", 5, false},
    };
    for (const auto& c : cases) {
        const auto shape = git_client::message_shape(c.message);
        EXPECT_EQ(shape.subject_length, c.length) << c.message;
        EXPECT_EQ(shape.second_line_not_blank, c.second_not_blank) << c.message;
    }
}

}  // namespace
