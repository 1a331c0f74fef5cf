// The application object's state operations on real repositories.
#include <gtest/gtest.h>

#include "app/git_client_app.hpp"
#include "app_test_repos.hpp"
#include "remote/outcome_channel.hpp"
#include "support/scoped_env.hpp"

namespace {

using namespace git_client;
using app_test::open_app;
using app_test::porcelain;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Drives GitClientApp through its public fields and operations, on snapshots built in memory or on
// temporary repositories opened through open_app. The tests put the application in a known state,
// call an operation, then compare its fields with the expected values and, where files or the
// index are involved, with what git itself reports. Work on disk is done when the call returns,
// but the new snapshot arrives from a background read, so settle_reload has to run before anything
// that depends on that read is checked. Each test builds its own application and repositories, so
// no state passes between them.
TEST(AppState, InputsCarryTheirIdsLabelsPlaceholdersSizesAndKinds) {
    GitClientApp app{RepoSnapshot{}};
    struct Case {
        // Refers to the input inside `app` instead of copying it, so the table must not outlive
        // that object.
        const TextInput& input;
        const char* id;
        const char* label;
        const char* placeholder;
        float size;
        // The commit row takes its expected kind from TextInput::local(), so it follows that
        // definition; the other two rows pin the numbers.
        int kind;
    };
    const Case cases[] = {
        {app.commit_input, "git.commit-message", "Commit message", "Summary of changes…", 13.0f,
         TextInput::local().kind()},
        {app.branch_input, "git.branch-name", "New branch name", "new branch name…", 12.5f, 1},
        {app.path_input, "git.repository-path", "Repository path", "/path/to/repository", 14.0f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.input.id(), c.id);
        EXPECT_EQ(c.input.label(), c.label);
        EXPECT_EQ(c.input.placeholder(), c.placeholder);
        EXPECT_EQ(c.input.text_size(), c.size);
        EXPECT_EQ(c.input.kind(), c.kind);
        // The placeholder is held apart from the content: a new input shows a hint but its text is
        // empty.
        EXPECT_EQ(c.input.text(), "");
    }
    EXPECT_EQ(app.focused_input, FocusedInput::None);
    EXPECT_EQ(app.pending_discard, PendingDiscard::none());
    EXPECT_FALSE(app.status_message);
    EXPECT_EQ(app.app_name(), "GitClientApp");
    EXPECT_EQ(app.operation_kinds(), std::vector<std::string>{"git_client.operation"});
}

TEST(AppState, EnvironmentChoosesScreenLayoutAndPane) {
    struct Case {
        std::optional<std::string> screen, split, flap;
        Screen expected_screen;
        bool expected_split;
        bool expected_flap_open;
    };
    // An absent value and an empty one are different cases. For the split, being set is enough, so
    // both "0" and "" turn it on; the flap opens for "1" but not for "0" or "". The Branches
    // screen is chosen by "panels", while "branches" falls back to Changes.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, Screen::Changes, false, false},
        {"history", std::nullopt, std::nullopt, Screen::History, false, false},
        {"panels", std::nullopt, std::nullopt, Screen::Branches, false, false},
        {"branches", std::nullopt, std::nullopt, Screen::Changes, false, false},
        {std::nullopt, "0", std::nullopt, Screen::Changes, true, false},
        {std::nullopt, "", std::nullopt, Screen::Changes, true, false},
        {std::nullopt, std::nullopt, "1", Screen::Changes, false, true},
        {std::nullopt, std::nullopt, "0", Screen::Changes, false, false},
        {std::nullopt, std::nullopt, "", Screen::Changes, false, false},
    };
    for (const Case& c : cases) {
        ScopedEnv screen("GIT_CLIENT_SCREEN", c.screen);
        ScopedEnv split("GIT_CLIENT_SPLIT", c.split);
        ScopedEnv flap("GIT_CLIENT_FLAP_OPEN", c.flap);
        // Has to be built after the three variables are in place: no call follows before the
        // checks, so construction is what picks the values up.
        GitClientApp app{RepoSnapshot{}};
        // Absent values print as "-", which keeps them apart from empty ones in a failure: an
        // empty flap reads "-/-/".
        SCOPED_TRACE(c.screen.value_or("-") + "/" + c.split.value_or("-") + "/" + c.flap.value_or("-"));
        EXPECT_EQ(app.screen, c.expected_screen);
        EXPECT_EQ(app.settings.split, c.expected_split);
        EXPECT_EQ(app.layout_forced, c.expected_split);
        // Compares two booleans, so a false row only requires that the choice is not Open.
        EXPECT_EQ(app.pane.override_choice == PaneState::Override::Open, c.expected_flap_open);
    }
}

TEST(AppState, OnlyUntrackedFilesSelectTheUntrackedList) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "new.txt", "new\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->selection);
    // Both committed files are unchanged, so the staged and unstaged lists are empty and the first
    // untracked file is selected.
    EXPECT_EQ(*app->selection, (FileSelection{ChangeArea::Untracked, 0}));
}

TEST(AppState, StagingTheLastUnstagedFileMovesSelectionToStaged) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    ASSERT_EQ(*app->selection, (FileSelection{ChangeArea::Unstaged, 0}));
    // A non-zero start makes the reset to 0.0 visible at the end.
    app->diff_scroll = 120.0;
    app->toggle_file_stage(ChangeArea::Unstaged, 0);
    app->settle_reload();
    EXPECT_FALSE(app->status_message);
    // The first column is the index and the second the working tree: "M " is fully staged, where "
    // M" would still be unstaged.
    EXPECT_EQ(porcelain(dir.path()), "M  tracked.txt\n");
    ASSERT_EQ(app->snapshot.staged.size(), 1u);
    EXPECT_EQ(*app->selection, (FileSelection{ChangeArea::Staged, 0}));
    EXPECT_EQ(app->diff_scroll, 0.0);
}

TEST(AppState, FailedOperationKeepsSnapshotAndShowsOwnMessage) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    const RepoSnapshot before = app->snapshot;
    // The error carries two texts; the outer one must reach the status line, not the cause's
    // "inner".
    app->finish_local_operation(unexpected(OperationError{"outer message", GitErrorCause{1, -1, "inner"}}));
    EXPECT_EQ(app->status_message, "outer message");
    EXPECT_EQ(app->snapshot, before);
    // An empty result is a success, which clears the message left by the failure.
    app->finish_local_operation({});
    EXPECT_FALSE(app->status_message);
}

TEST(AppState, RefreshAndMovesDisarmPendingDiscard) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    write_file(dir / "README.md", "changed too\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);

    app->pending_discard = PendingDiscard::file();
    app->refresh();
    app->settle_reload();
    EXPECT_TRUE(app->pending_discard.is_none()) << "refresh";

    app->pending_discard = PendingDiscard::hunk_at(0);
    app->move_file_selection(1);
    // README.md sorts before tracked.txt, so it has index 0 and a move by one lands on tracked.txt
    // at index 1.
    EXPECT_EQ(*app->selection, (FileSelection{ChangeArea::Unstaged, 1}));
    EXPECT_TRUE(app->pending_discard.is_none()) << "move";

    // A second press on the same control only discards what was armed for this file.
    app->press_discard_file();
    EXPECT_TRUE(app->pending_discard.is_file());
    app->move_file_selection(-1);
    // The press before was for tracked.txt, and moving back to README.md disarmed it. This one
    // therefore arms again, and git still lists both files as modified.
    app->press_discard_file();
    EXPECT_TRUE(app->pending_discard.is_file());
    EXPECT_EQ(porcelain(dir.path()), " M README.md\n M tracked.txt\n");
    // Second press with no move in between: README.md is restored and only tracked.txt stays
    // modified.
    app->press_discard_file();
    EXPECT_FALSE(app->status_message);
    EXPECT_EQ(porcelain(dir.path()), " M tracked.txt\n");
}

TEST(AppState, DiscardingAFileRefusesContentSavedSinceItWasShown) {
    struct Case {
        const char* name;
        const char* path;
        ChangeArea list;
    };
    const std::vector<Case> cases = {
        {"tracked", "tracked.txt", ChangeArea::Unstaged},
        {"untracked", "new.txt", ChangeArea::Untracked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        app_test::make_base_repo(dir.path());
        write_file(dir / c.path, "shown\n");
        auto app = open_app(dir.path());
        ASSERT_TRUE(app);
        // Saved by an editor after the snapshot on screen was read.
        write_file(dir / c.path, "shown\nsaved later\n");
        // Calls the operation directly, without the arming press, so the refusal comes from the
        // content check alone. Index 0 is valid in both cases because one file differs from the
        // commit.
        app->discard_file_changes(c.list, 0);
        EXPECT_EQ(app->status_message, std::string(c.path) + " changed on disk; refresh and try again");
        EXPECT_EQ(test_support::read_file(dir / c.path), "shown\nsaved later\n");

        // Once on screen, it is discarded as git would.
        app->refresh();
        app->settle_reload();
        app->discard_file_changes(c.list, 0);
        EXPECT_FALSE(app->status_message);
        // Empty output means that tracked.txt has its committed text again, or that new.txt is no
        // longer there.
        EXPECT_EQ(porcelain(dir.path()), "");
    }
}

TEST(AppState, MoveFileSelectionWalksAllListsAndClamps) {
    RepoSnapshot s;
    s.staged = {FileEntry{"a", {}, 0, 0, ChangeArea::Staged, FileStatus::Modified}};
    s.unstaged = {FileEntry{"b", {}, 0, 0, ChangeArea::Unstaged, FileStatus::Modified},
                  FileEntry{"c", {}, 0, 0, ChangeArea::Unstaged, FileStatus::Modified}};
    s.untracked = {FileEntry{"d", {}, 0, 0, ChangeArea::Untracked, FileStatus::Untracked}};
    GitClientApp app{s};
    // The steps build on each other over the joined order a, b, c, d. From a, three steps of 1
    // reach b, c and d; 5 stays at d; -2 goes back to b; -9 stops at a.
    const std::pair<long, FileSelection> steps[] = {
        {1, {ChangeArea::Unstaged, 0}}, {1, {ChangeArea::Unstaged, 1}}, {1, {ChangeArea::Untracked, 0}},
        {5, {ChangeArea::Untracked, 0}}, {-2, {ChangeArea::Unstaged, 0}}, {-9, {ChangeArea::Staged, 0}},
    };
    for (const auto& [step, expected] : steps) {
        app.diff_scroll = 50.0;
        app.move_file_selection(step);
        EXPECT_EQ(*app.selection, expected) << step;
        // The scroll is reset even by the step of 5, which leaves the selection on the same file.
        EXPECT_EQ(app.diff_scroll, 0.0);
    }
    GitClientApp empty{RepoSnapshot{}};
    // With no files there is nothing to clamp to, so the selection stays absent.
    empty.move_file_selection(1);
    EXPECT_FALSE(empty.selection);
}

TEST(AppState, OpenFromPathInput) {
    TempDir first, second, not_repo;
    app_test::make_base_repo(first.path());
    app_test::make_base_repo(second.path());
    test_support::commit_file(second.path(), "sub/dir/file.txt", "x\n", "Nested");
    auto app = open_app(first.path());
    ASSERT_TRUE(app);
    // A copy, because repository_path is replaced later in the test.
    const std::string first_path = *app->repository_path;

    // Only white space: nothing happens, not even to the status text.
    app->status_message = "earlier";
    app->path_input.set_text("   ");
    app->open_from_path_input();
    EXPECT_EQ(app->status_message, "earlier");
    EXPECT_EQ(app->repository_path, first_path);

    // Not a repository: the open one stays.
    app->path_input.set_text(" " + not_repo.str() + " ");
    app->open_from_path_input();
    // It is read in the background; the window says so meanwhile.
    EXPECT_TRUE(app->opening());
    // The path is shown without the spaces typed around it.
    EXPECT_EQ(app->status_message, "Opening " + not_repo.str() + "\u2026");
    app->settle_reload();
    EXPECT_EQ(app->status_message, "No git repository at " + not_repo.str());
    EXPECT_EQ(app->repository_path, first_path);

    // A subdirectory opens its repository at the working directory.
    app->set_screen(Screen::Branches);
    // Armed after the screen change, since set_screen would disarm it; otherwise the later check
    // would prove nothing about opening.
    app->pending_discard = PendingDiscard::file();
    app->path_input.set_text((second / "sub/dir").string());
    app->open_from_path_input();
    EXPECT_EQ(app->repository_path, first_path) << "the open one stays until the other is read";
    app->settle_reload();
    EXPECT_FALSE(app->opening());
    EXPECT_FALSE(app->status_message);
    // The temporary path may contain symbolic links, so the expected value is resolved before
    // comparing.
    EXPECT_EQ(app->repository_path, std::filesystem::canonical(second.path()).string());
    EXPECT_EQ(app->screen, Screen::Changes);
    EXPECT_TRUE(app->pending_discard.is_none());
    EXPECT_FALSE(app->history_pending());
    // Two commits from make_base_repo plus "Nested", newest first.
    ASSERT_EQ(app->snapshot.commits.size(), 3u);
    EXPECT_EQ(app->snapshot.commits[0].summary, "Nested");
    EXPECT_EQ(app->snapshot, *load_snapshot(second.str()));
}

TEST(AppState, EscapeWhileAnotherRepositoryIsReadKeepsTheOpenOne) {
    TempDir first, second;
    app_test::make_base_repo(first.path());
    app_test::make_base_repo(second.path());
    auto app = open_app(first.path());
    ASSERT_TRUE(app);
    const std::string first_path = *app->repository_path;
    const RepoSnapshot before = app->snapshot;
    app->choose_another_repository();
    app->path_input.set_text(second.str());
    app->open_from_path_input();
    // Cancelling before the read is settled is the point: settling first would let the second
    // repository take over.
    app->cancel_choosing_repository();
    app->settle_reload();
    EXPECT_EQ(app->repository_path, first_path);
    EXPECT_FALSE(app->no_repository);
    EXPECT_FALSE(app->status_message);
    EXPECT_EQ(app->snapshot, before);
}

TEST(AppState, BusyRemoteRefusesLocalWork) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    auto app = open_app(dir.path());
    app_test::install_english();
    ASSERT_TRUE(app);
    // A real channel whose sending end we hold stands for a worker still running.
    auto channel = make_outcome_channel();
    // Holding a receiver is enough to count as busy; no remote command runs.
    app->remote.receiver.emplace(std::move(channel.receiver));
    EXPECT_TRUE(app->needs_more_frames());

    app->stage_all_changes();
    EXPECT_EQ(app->status_message, "Wait for the current remote operation to finish.");
    // The refusal comes before any work, so the index is untouched.
    EXPECT_EQ(porcelain(dir.path()), " M tracked.txt\n");
    app->path_input.set_text(dir.str());
    // Cleared so that the same text below can only come from the attempt to open.
    app->status_message.reset();
    app->open_from_path_input();
    EXPECT_EQ(app->status_message, "Wait for the current remote operation to finish.");

    // The worker's failure arrives with the next poll and frees the slot.
    ASSERT_TRUE(channel.sender.send(std::string("git fetch origin: boom")));
    app->poll_remote();
    EXPECT_EQ(app->status_message, "git fetch origin: boom");
    EXPECT_FALSE(app->remote.in_flight());
    // The call refused earlier now stages the file, which shows that the slot is free.
    app->stage_all_changes();
    EXPECT_FALSE(app->status_message);
    EXPECT_EQ(porcelain(dir.path()), "M  tracked.txt\n");
}

TEST(AppState, SetScreenClearsFocusAndPendingDiscard) {
    GitClientApp app{RepoSnapshot{}};
    // Focus is recorded both in focused_input and in the input itself; changing the screen must
    // clear the two together.
    app.set_focus(FocusedInput::Commit);
    EXPECT_TRUE(app.commit_input.is_focused());
    app.pending_discard = PendingDiscard::hunk_at(2);
    app.set_screen(Screen::History);
    EXPECT_EQ(app.screen, Screen::History);
    EXPECT_EQ(app.focused_input, FocusedInput::None);
    EXPECT_FALSE(app.commit_input.is_focused());
    EXPECT_TRUE(app.pending_discard.is_none());
}

TEST(AppState, PaneModeFollowsWidthAndScreen) {
    GitClientApp app{RepoSnapshot{}};
    // 759 is the last narrow width on this screen and 760 the first wide one.
    app.layout({0, 0, 759, 800});
    EXPECT_EQ(app.pane.mode, PaneState::Mode::Narrow);
    EXPECT_FALSE(app.pane_target_open());
    EXPECT_EQ(app.pane.flap.progress, 0.0);
    app.toggle_pane();
    EXPECT_TRUE(app.pane_target_open());
    // The target is open while the flap's progress began at 0.0, so further frames are needed to
    // get there.
    EXPECT_TRUE(app.needs_more_frames());
    // Widening changes the mode and forgets the narrow choice; the wide preference is open.
    app.layout({0, 0, 760, 800});
    EXPECT_EQ(app.pane.mode, PaneState::Mode::Wide);
    EXPECT_EQ(app.pane.override_choice, PaneState::Override::Automatic);
    EXPECT_TRUE(app.pane_target_open());
    app.layout({0, 0, 700, 800});
    // Narrow again, and closed: the earlier toggle was dropped on widening, and the automatic
    // choice is closed in this mode.
    EXPECT_FALSE(app.pane_target_open());
    app.set_screen(Screen::Branches);
    // The limit depends on the screen: 700 is narrow on the first one but wide on Branches, and
    // the mode is updated without another layout call.
    EXPECT_EQ(app.pane.mode, PaneState::Mode::Wide);
}

}  // namespace
