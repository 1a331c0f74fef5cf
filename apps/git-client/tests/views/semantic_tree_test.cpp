// The semantic control tree: ids, labels, roles, selection, child bounds, and
// activations that do what a click does.
#include <gtest/gtest.h>

#include <algorithm>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "views/commit_age.hpp"
#include "views/semantic_tree.hpp"

using namespace views_test;
using git_client::Screen;
namespace a11y = vesk_ui::a11y;

namespace {

// Takes only the root's direct children and keeps their order and any repeated ids, since callers
// compare the order and look for duplicates.
std::vector<std::string> ids(const a11y::AccessNode& root) {
    std::vector<std::string> out;
    for (const auto& child : root.children) out.push_back(child.id);
    return out;
}

// The id list is compared as a whole, so an extra control or a swapped order fails as well as a
// missing one.
TEST(SemanticTree, EmptyStateOffersThePathInputAndOpen) {
    auto s = open_empty();
    const auto root = s->tree();
    EXPECT_EQ(root.label, "Git Client");
    EXPECT_EQ(root.description, "Open a repository");
    EXPECT_EQ(ids(root), (std::vector<std::string>{"git.open-path", "git.open-repository"}));
    EXPECT_EQ(root.children[0].role, a11y::role::kTextField);
    EXPECT_EQ(root.children[1].role, a11y::role::kButton);
    EXPECT_EQ(root.children[1].label, "Open repository");
}

// Two attempts in one session: a path that does not exist, sent by the button, must leave the
// empty state in place with a message, and a real repository, sent by Enter, must then open from
// that same state.
TEST(SemanticTree, OpeningFromTheEmptyStateByButtonAndByEnter) {
    test_support::TempDir dir;
    test_support::git_init(dir.path());
    test_support::commit_file(dir.path(), "a.txt", "a\n", "first");

    auto s = open_empty();
    // Activating the field gives it the focus, which the typed text needs in order to land in it.
    ASSERT_TRUE(s->activate("git.open-path"));
    EXPECT_EQ(s->app->focused_input, git_client::FocusedInput::Path);
    s->harness->type_text((dir / "missing").string());
    s->harness->frame();
    ASSERT_TRUE(s->activate("git.open-repository"));
    s->settle();
    EXPECT_TRUE(s->app->no_repository);
    EXPECT_EQ(s->app->status_message, "No git repository at " + (dir / "missing").string());

    // The text is put straight into the input this time, replacing the missing path, so what this
    // half tests is the Enter key rather than typing.
    s->app->path_input.set_text(dir.str());
    ASSERT_TRUE(s->activate("git.open-path"));
    s->harness->key(vesk_ui::event::Key::Enter);
    s->settle();
    EXPECT_FALSE(s->app->no_repository);
    EXPECT_EQ(s->app->screen, Screen::Changes);
    EXPECT_TRUE(s->has("git.status"));
    EXPECT_EQ(s->tree().description, "Repository changes, history, branches and remotes");
    EXPECT_FALSE(s->has("git.open-path"));
}

// Each of the three activations is checked against all three tabs, so a tab that keeps its
// selection after another was chosen fails too. After "git.screen.history" the expected selected
// flags are false, true, false.
TEST(SemanticTree, TabsCarryRoleLabelAndSelection) {
    auto s = open_sample();
    struct Case {
        const char* id;
        const char* label;
        Screen screen;
    } cases[] = {{"git.screen.changes", "Changes", Screen::Changes},
                 {"git.screen.history", "History", Screen::History},
                 {"git.screen.branches", "Branches & Remotes", Screen::Branches}};
    for (const auto& c : cases) {
        ASSERT_TRUE(s->activate(c.id));
        EXPECT_EQ(s->app->screen, c.screen);
        for (const auto& other : cases) {
            const auto node = s->node(other.id);
            ASSERT_TRUE(node);
            EXPECT_EQ(node->role, a11y::role::kTab);
            EXPECT_EQ(node->label, other.label);
            EXPECT_EQ(node->selected, other.screen == c.screen) << c.id << " " << other.id;
        }
    }
}

TEST(SemanticTree, HeaderOrderIsStatusTabsLayoutSyntax) {
    auto s = open_sample();
    const auto all = ids(s->tree());
    const std::vector<std::string> header = {"git.status", "git.screen.changes", "git.screen.history",
                                             "git.screen.branches", "git.diff-layout", "git.syntax-highlight"};
    // The search needs the six ids next to each other and in this order. Finding them at begin()
    // also proves that nothing comes before them; a broken run gives end() instead.
    auto it = std::search(all.begin(), all.end(), header.begin(), header.end());
    EXPECT_EQ(it, all.begin());
}

// The header's abort control is reachable like every other: the first
// activation arms it, the second aborts the merge.
TEST(SemanticTree, AbortMergeIsOfferedWhileMergingAndTakesTwoActivations) {
    test_support::TempDir dir{"gc-semantic-merge"};
    test_support::git_init(dir.path());
    test_support::commit_file(dir.path(), "a.txt", "base\n", "base");
    // Both branches rewrite the single line that "base" committed, so the later merge cannot be
    // resolved by git and has to stop halfway.
    test_support::git(dir.path(), {"checkout", "-q", "-b", "side"});
    test_support::commit_file(dir.path(), "a.txt", "side\n", "side");
    test_support::git(dir.path(), {"checkout", "-q", "main"});
    test_support::commit_file(dir.path(), "a.txt", "main\n", "main");
    // This merge is meant to end in a conflict. That leaves .git/MERGE_HEAD behind, the file the
    // checks below use to tell whether a merge is still in progress.
    test_support::git_result(dir.path(), {"merge", "side"});
    auto s = open_real(dir.path());
    ASSERT_TRUE(s->has("git.merge.abort"));
    EXPECT_EQ(s->node("git.merge.abort")->label, "Abort merge");
    ASSERT_TRUE(s->activate("git.merge.abort"));
    EXPECT_EQ(s->node("git.merge.abort")->label, "Confirm abort merge");
    // The first activation may change only the label; the repository must still be in the middle
    // of its merge.
    EXPECT_TRUE(std::filesystem::exists(dir / ".git" / "MERGE_HEAD"));
    ASSERT_TRUE(s->activate("git.merge.abort"));
    // The reload is settled before the frame is painted, and the last check reads the tree after
    // both.
    s->app->settle_reload();
    s->harness->frame();
    EXPECT_FALSE(std::filesystem::exists(dir / ".git" / "MERGE_HEAD"));
    // Empty porcelain output means no conflicted, modified or untracked file is left: a.txt is
    // back at the content committed on main.
    EXPECT_EQ(test_support::git(dir.path(), {"status", "--porcelain"}), "");
    EXPECT_FALSE(s->has("git.merge.abort"));
}

TEST(SemanticTree, LayoutAndSyntaxActivationsFlipAndPersist) {
    auto s = open_sample();
    ASSERT_FALSE(s->app->settings.split);
    // A scroll offset other than zero is needed here, or the check that flipping the layout resets
    // it would pass without any reset.
    s->app->diff_scroll = 50.0;
    ASSERT_TRUE(s->activate("git.diff-layout"));
    s->harness->frame();
    EXPECT_TRUE(s->app->settings.split);  // still set after the document was read back
    EXPECT_EQ(s->app->diff_scroll, 0.0);
    ASSERT_TRUE(s->activate("git.diff-layout"));
    s->harness->frame();
    EXPECT_FALSE(s->app->settings.split);

    // The starting value is read instead of assumed, so the check holds whichever way syntax
    // colouring is set at first.
    const bool syntax = s->app->settings.syntax_highlight;
    ASSERT_TRUE(s->activate("git.syntax-highlight"));
    s->harness->frame();
    EXPECT_EQ(s->app->settings.syntax_highlight, !syntax);

    // The diff's own toggles, with the label telling what a press will do.
    struct Toggle {
        const char* id;
        // A pointer to member lets one loop body read a different setting for each toggle.
        bool git_client::ViewSettings::*setting;
        const char* on_label;
        const char* off_label;
    };
    for (const Toggle& t : {Toggle{"git.show-whitespace", &git_client::ViewSettings::show_whitespace,
                                   "Hide whitespace", "Show whitespace"},
                            Toggle{"git.wrap-lines", &git_client::ViewSettings::wrap_lines, "Stop wrapping long lines",
                                   "Wrap long lines"}}) {
        SCOPED_TRACE(t.id);
        const bool before = s->app->settings.*t.setting;
        ASSERT_TRUE(s->activate(t.id));
        s->harness->frame();
        EXPECT_EQ(s->app->settings.*t.setting, !before);  // still set after the document was read back
        ASSERT_TRUE(s->node(t.id));
        // The label names the next press, not the present state. If show_whitespace was false
        // before, it is true now and the label must be on_label, "Hide whitespace".
        EXPECT_EQ(s->node(t.id)->label, before ? t.off_label : t.on_label);
    }
}

TEST(SemanticTree, KeysSwitchScreensAndFlipTheLayout) {
    auto s = open_sample();
    using vesk_ui::event::Key;
    s->harness->key(Key::Character, {}, "2");
    EXPECT_EQ(s->app->screen, Screen::History);
    s->harness->key(Key::Character, {}, "3");
    EXPECT_EQ(s->app->screen, Screen::Branches);
    // "1" is pressed from Branches, so it has a real switch to make; checked at the very start it
    // could pass without doing anything.
    s->harness->key(Key::Character, {}, "1");
    EXPECT_EQ(s->app->screen, Screen::Changes);
    s->harness->key(Key::Character, {}, "d");
    s->harness->frame();
    EXPECT_TRUE(s->app->settings.split);
}

TEST(SemanticTree, ArrowsMoveTheSelectionOnChangesAndHistory) {
    auto s = open_sample();
    using vesk_ui::event::Key;
    ASSERT_TRUE(s->app->selection);
    const auto first = *s->app->selection;
    s->harness->key(Key::Down);
    ASSERT_TRUE(s->app->selection);
    EXPECT_NE(*s->app->selection, first);
    s->harness->key(Key::Up);
    EXPECT_EQ(*s->app->selection, first);
    s->harness->key(Key::Up);  // clamped at the first entry
    EXPECT_EQ(*s->app->selection, first);

    s->harness->key(Key::Character, {}, "2");
    ASSERT_EQ(s->app->selected_commit, 0u);
    // Set away from zero so that the reset on moving to another commit can be seen.
    s->app->commit_detail_scroll = 30.0;
    s->harness->key(Key::Down);
    EXPECT_EQ(s->app->selected_commit, 1u);
    EXPECT_EQ(s->app->commit_detail_scroll, 0.0);
    s->harness->key(Key::Up);
    // The first Up returns from commit 1 to commit 0; this second one has nowhere to go and must
    // leave the selection at 0.
    s->harness->key(Key::Up);
    EXPECT_EQ(s->app->selected_commit, 0u);
}

// A path lists child indexes starting from the root. The tree is one level deep, so just the paths
// of length one, with an index below the number of bindings, name a control.
TEST(SemanticTree, ChildBoundsAnswerOnlyOneIndexPaths) {
    auto s = open_sample();
    auto& app = *s->app;
    const auto bindings = git_client::semantic_bindings(app);
    ASSERT_FALSE(bindings.empty());
    EXPECT_EQ(git_client::semantic_child_bounds(app, {0}), bindings[0].bounds);
    EXPECT_EQ(git_client::semantic_child_bounds(app, {bindings.size() - 1}), bindings.back().bounds);
    // One past the last binding: an index out of range gives no bounds instead of failing.
    EXPECT_FALSE(git_client::semantic_child_bounds(app, {bindings.size()}));
    // This asks for a child of the first control, and the empty path below stands for the root
    // itself; neither has bounds to give.
    EXPECT_FALSE(git_client::semantic_child_bounds(app, {0, 0}));
    EXPECT_FALSE(git_client::semantic_child_bounds(app, {}));
}

TEST(SemanticTree, UnknownIdsAndDataActionsAreNotHandled) {
    auto s = open_sample();
    EXPECT_FALSE(s->harness->perform_semantic_action("git.nothing-here", vesk_ui::SemanticAction{}));
    // The id used with this action is a real one, so the refusal must come from the kind of
    // action. The layout staying unified shows that it was not treated as a press.
    vesk_ui::SemanticAction focus{vesk_ui::SemanticActionKind::Focus, std::nullopt};
    EXPECT_FALSE(s->harness->perform_semantic_action("git.diff-layout", focus));
    EXPECT_FALSE(s->app->settings.split);
}

TEST(SemanticTree, EveryBindingHasAnAreaAndAUniqueId) {
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one initializer list.
    for (auto make : {+[] { return open_sample(1280, 800); }, +[] { return open_sample(680, 860); }}) {
        auto s = make();
        for (const char* tab : {"git.screen.changes", "git.screen.history", "git.screen.branches"}) {
            ASSERT_TRUE(s->activate(tab));
            auto all = ids(s->tree());
            for (const auto& child : s->tree().children) {
                EXPECT_GT(child.bounds.area(), 0.0) << child.id;
                EXPECT_EQ(child.id.rfind("git.", 0), 0u) << child.id;
            }
            // adjacent_find compares neighbours only, so the ids are sorted first to bring equal
            // ones together.
            std::sort(all.begin(), all.end());
            EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << tab;
        }
    }
}

}  // namespace

namespace {

bool any_with_prefix(const a11y::AccessNode& root, const std::string& prefix) {
    for (const auto& child : root.children) {
        // Searching backwards from position 0 can match at the very start only, which makes this a
        // "starts with" test.
        if (child.id.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The same window is read with the overlay closed and then open, because opening it must both add
// the pane's controls and withdraw those it covers.
TEST(SemanticTree, NarrowOverlayOnChangesHoldsOnlyTheToggleAndThePane) {
    auto s = open_sample(700, 800);
    // Closed overlay: header controls and the file bar's discard are there, the pane is not.
    auto closed = s->tree();
    EXPECT_TRUE(a11y::find_by_id(closed, "git.status"));
    EXPECT_FALSE(a11y::find_by_id(closed, "git.commit-message"));
    EXPECT_FALSE(any_with_prefix(closed, "git.change."));

    ASSERT_TRUE(s->activate("git.navigation-toggle"));
    s->settle();
    const auto open = s->tree();
    EXPECT_EQ(open.children.front().id, "git.navigation-toggle");
    EXPECT_TRUE(any_with_prefix(open, "git.change.open:"));
    EXPECT_TRUE(a11y::find_by_id(open, "git.commit-message"));
    for (const char* absent : {"git.status", "git.screen.changes", "git.diff-layout", "git.syntax-highlight",
                               "git.discard-file"}) {
        EXPECT_FALSE(a11y::find_by_id(open, absent)) << absent;
    }
    EXPECT_FALSE(any_with_prefix(open, "git.hunk:"));
    // Every pane binding lies inside the overlay.
    for (const auto& child : open.children) {
        if (child.id.rfind("git.change", 0) == 0) {
            // The small allowance absorbs floating-point rounding in the computed right edge.
            EXPECT_LE(child.bounds.x1, 320.0 + 1e-6) << child.id;
        }
    }
}

TEST(SemanticTree, HiddenPaneKeepsTheDiscardFileAndHunkButtons) {
    test_support::TempDir dir;
    test_support::git_init(dir.path());
    test_support::commit_file(dir.path(), "a.txt", "one\ntwo\n", "first");
    // The edit is left uncommitted, which gives the file a single hunk, number 0, and something to
    // discard.
    test_support::write_file(dir / "a.txt", "one\nchanged\n");
    auto s = open_real(dir.path(), 1280, 800);
    EXPECT_TRUE(s->has("git.commit-message"));
    EXPECT_TRUE(s->has("git.hunk:0:Toggle"));
    EXPECT_TRUE(s->has("git.discard-file"));
    EXPECT_EQ(s->node("git.discard-file")->label, "Discard file changes");

    // The window is wide here, so the pane goes away because it was toggled, not for lack of room.
    s->app->toggle_pane();
    s->settle();
    EXPECT_FALSE(s->has("git.commit-message"));
    EXPECT_FALSE(any_with_prefix(s->tree(), "git.change"));
    // The hunk buttons are still drawn, so they keep their bindings.
    EXPECT_TRUE(s->has("git.hunk:0:Toggle"));
    EXPECT_TRUE(s->has("git.discard-file"));
}

TEST(SemanticTree, CommitRowsAreListItemsThatSelectWhenActivated) {
    test_support::TempDir dir;
    test_support::git_init(dir.path());
    test_support::commit_file(dir.path(), "a.txt", "1\n", "first change");
    // The returned commit ids are kept because the row ids are built from them, as "git.commit:"
    // plus the id.
    const auto second = test_support::commit_file(dir.path(), "a.txt", "2\n", "second change");
    const auto third = test_support::commit_file(dir.path(), "a.txt", "3\n", "third change");
    auto s = open_real(dir.path());
    ASSERT_TRUE(s->activate("git.screen.history"));
    const auto top = s->node("git.commit:" + third);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->role, a11y::role::kListItem);
    EXPECT_TRUE(top->selected);
    // The list runs from newest to oldest: "third change" is at index 0 and selected at first, so
    // "second change" is at index 1.
    const auto& row = s->app->snapshot.commits[1];
    // The commits are made while the test runs, so the expected age is worked out with commit_age
    // instead of being written as fixed text.
    EXPECT_EQ(s->node("git.commit:" + second)->label,
              "second change by " + row.author_name + ", " + git_client::commit_age(row.time));

    ASSERT_TRUE(s->activate("git.commit:" + second));
    EXPECT_EQ(s->app->selected_commit, 1u);
    EXPECT_TRUE(s->node("git.commit:" + second)->selected);
    EXPECT_FALSE(s->node("git.commit:" + third)->selected);

    // Narrow and closed: the list is not painted, so no rows are offered.
    s->resize(700, 800);
    EXPECT_FALSE(any_with_prefix(s->tree(), "git.commit:"));
}

}  // namespace
