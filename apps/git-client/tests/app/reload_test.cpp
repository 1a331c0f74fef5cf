// Re-reading the repository in the background: after the program's own
// operations, after outside changes (keeping the user's place) and when the
// repository disappears.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/history_work.hpp"
#include "app_test_repos.hpp"
#include "repository/commit_search.hpp"

using namespace git_client;
using namespace test_support;
using app_test::open_app;
namespace fs = std::filesystem;

namespace {

TEST(Reload, OperationRereadsInBackgroundAndSwapsTheSnapshotWhole) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    const RepoSnapshot before = app->snapshot;
    app->toggle_file_stage(ChangeArea::Unstaged, 0);
    // The operation is done on disk; the old snapshot stays on screen until the read arrives.
    EXPECT_EQ(app_test::porcelain(dir.path()), "M  tracked.txt\n");
    EXPECT_TRUE(app->reloading());
    EXPECT_EQ(app->snapshot, before);
    app->settle_reload();
    EXPECT_FALSE(app->reloading());
    ASSERT_EQ(app->snapshot.staged.size(), 1u);
    EXPECT_TRUE(app->snapshot.unstaged.empty());
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str())) << "the same state a direct read gives";
    EXPECT_EQ(app->graph.width, app->snapshot.graph_width);
}

TEST(Reload, OutsideChangesKeepSelectedFileCommitScrollAndMessage) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    write_file(dir / "m.txt", "untracked m\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    app->select_file(ChangeArea::Untracked, 0);  // m.txt
    app->diff_scroll = 40.0;
    app->commit_list_scroll = 12.0;
    app->select_commit(1);  // "Initial commit"
    const std::string selected_id = app->snapshot.commits[1].id;
    app->commit_input.set_text("half-typed message");

    // An editor adds a file sorted before m.txt and a terminal commits.
    write_file(dir / "a.txt", "untracked a\n");
    commit_file(dir.path(), "other.txt", "x\n", "Outside commit");
    app->reread();
    app->settle_reload();

    ASSERT_EQ(app->snapshot.untracked.size(), 2u);
    ASSERT_TRUE(app->selection);
    EXPECT_EQ(app->selected_entry()->path, "m.txt");
    EXPECT_EQ(app->selection->list, ChangeArea::Untracked);
    EXPECT_EQ(app->diff_scroll, 40.0);
    EXPECT_EQ(app->commit_list_scroll, 12.0);
    ASSERT_EQ(app->snapshot.commits.size(), 3u);
    EXPECT_EQ(app->snapshot.commits[app->selected_commit].id, selected_id);
    EXPECT_EQ(app->selected_commit, 2u);
    EXPECT_EQ(app->commit_input.text(), "half-typed message");

    // The selected file goes away: the selection falls back to the first file.
    fs::remove(dir / "m.txt");
    app->reread();
    app->settle_reload();
    EXPECT_EQ(*app->selection, (FileSelection{ChangeArea::Unstaged, 0}));
    EXPECT_EQ(app->diff_scroll, 0.0);
}

TEST(Reload, OutsideCommitsKeepTheCommitSelectedAmongTheFiltersMatches) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    for (const char* summary : {"match one", "other one", "match two", "other two", "match three"}) {
        commit_file(dir.path(), std::string(summary) + ".txt", "x\n", summary);
    }
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    app->set_screen(Screen::History);
    // The filter shows what a search for "match" found, newest first.
    open_history_filter(*app);
    HistoryFilter& filter = history_work_of(*app).filter;
    filter.input.set_text("match");
    filter.requested = "match";
    const std::atomic<bool> running{false};
    filter.result = search_commits(dir.str(), "match", kFilterMatchLimit, running);
    ASSERT_EQ(listed_commits(*app).size(), 3u);
    app->select_commit(1);
    const std::string chosen = listed_commits(*app)[1].id;
    ASSERT_EQ(chosen, git_line(dir.path(), {"rev-parse", "HEAD~2"})) << "match two";

    commit_file(dir.path(), "later.txt", "x\n", "made in a terminal");
    app->reread();
    app->settle_reload();
    ASSERT_LT(app->selected_commit, listed_commits(*app).size());
    EXPECT_EQ(listed_commits(*app)[app->selected_commit].id, chosen);
}

TEST(Reload, ARereadMergedWithAnOperationsRefreshStillResetsTheSelection) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    write_file(dir / "new.txt", "new\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    app->select_file(ChangeArea::Untracked, 0);
    app->toggle_file_stage(ChangeArea::Unstaged, 0);  // refresh with the selection reset
    app->reread();                                    // merged into the same load
    app->settle_reload();
    EXPECT_EQ(*app->selection, (FileSelection{ChangeArea::Staged, 0}));
}

TEST(Reload, ChangedDiffDisarmsAPendingDiscardButAnUnchangedOneKeepsIt) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    app->pending_discard = PendingDiscard::file();
    app->reread();
    app->settle_reload();
    EXPECT_TRUE(app->pending_discard.is_file());
    write_file(dir / "tracked.txt", "changed again\n");
    app->reread();
    app->settle_reload();
    EXPECT_TRUE(app->pending_discard.is_none());
}

TEST(Reload, AnArmedStashDropFallsOnlyOnTheStashItWasArmedFor) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    for (const char* message : {"one", "two"}) {
        write_file(dir / "tracked.txt", std::string(message) + "\n");
        git(dir.path(), {"stash", "push", "-q", "-m", message});
    }
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    const BranchAction drop = BranchAction::drop_stash(1);
    app->press_branch_control(drop);
    ASSERT_EQ(app->armed_branch_action, drop);
    // An unchanged list keeps it armed.
    app->reread();
    app->settle_reload();
    EXPECT_EQ(app->armed_branch_action, drop);
    // Another stash pushed from outside moves "one" to stash@{2}; stash@{1} is now "two".
    write_file(dir / "tracked.txt", "three\n");
    git(dir.path(), {"stash", "push", "-q", "-m", "three"});
    app->reread();
    app->settle_reload();
    EXPECT_FALSE(app->armed_branch_action);
    app->press_branch_control(drop);
    EXPECT_EQ(git(dir.path(), {"stash", "list", "--format=%gs"}), "On main: three\nOn main: two\nOn main: one\n");
}

TEST(Reload, AnArmedStashDropIsDisarmedWhenAnotherStashWithTheSameMessageTakesItsPlace) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    // Stashes made on one commit carry the same message, "WIP on main: ...".
    for (const char* text : {"one\n", "two\n"}) {
        write_file(dir / "tracked.txt", text);
        git(dir.path(), {"stash", "-q"});
    }
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    const std::string armed_for = git_line(dir.path(), {"rev-parse", "stash@{0}"});
    const BranchAction drop = BranchAction::drop_stash(0);
    app->press_branch_control(drop);
    ASSERT_EQ(app->armed_branch_action, drop);

    // A terminal drops that stash and saves new work, all before the re-read.
    git(dir.path(), {"stash", "drop", "-q"});
    write_file(dir / "tracked.txt", "new work\n");
    git(dir.path(), {"stash", "-q"});
    ASSERT_EQ(git_line(dir.path(), {"log", "-g", "-1", "--skip=1", "--format=%gs", "refs/stash"}),
              git_line(dir.path(), {"log", "-g", "-1", "--format=%gs", "refs/stash"}))
        << "both stashes read the same";
    const std::string fresh = git_line(dir.path(), {"rev-parse", "stash@{0}"});
    ASSERT_NE(fresh, armed_for);
    app->reread();
    app->settle_reload();
    EXPECT_FALSE(app->armed_branch_action);
    ASSERT_EQ(app->snapshot.stashes.size(), 2u);
    EXPECT_EQ(app->snapshot.stashes[0].id, fresh);
    app->press_branch_control(drop);
    EXPECT_EQ(git_line(dir.path(), {"rev-parse", "stash@{0}"}), fresh) << "the new work is kept";
}

TEST(Reload, AnArmedBranchDeleteStaysArmedOnlyWhileTheBranchHoldsTheSameCommit) {
    struct Case {
        const char* name;
        std::vector<std::string> outside;  // git run from outside after arming
        bool stays_armed;
        bool left_after_second_press;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, true, false},
        {"another branch made", {"branch", "other"}, true, false},
        {"the branch moved to another unmerged commit", {"branch", "-f", "topic", "elsewhere"}, false, true},
        {"the branch deleted", {"branch", "-D", "topic"}, false, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        app_test::make_base_repo(dir.path());
        for (const char* branch : {"topic", "elsewhere"}) {
            git(dir.path(), {"checkout", "-qb", branch, "main"});
            commit_file(dir.path(), std::string(branch) + ".txt", "x\n", branch);
        }
        git(dir.path(), {"checkout", "-q", "main"});
        auto app = open_app(dir.path());
        ASSERT_TRUE(app);
        const BranchAction remove = BranchAction::remove("topic");
        app->press_branch_control(remove);
        ASSERT_EQ(app->armed_branch_action, remove) << "topic is not merged: " << c.name;
        if (!c.outside.empty()) git(dir.path(), c.outside);
        app->reread();
        app->settle_reload();
        EXPECT_EQ(app->armed_branch_action == remove, c.stays_armed) << c.name;
        // A second press deletes only what the first was confirmed for.
        app->press_branch_control(remove);
        EXPECT_EQ(git(dir.path(), {"branch", "--list", "topic"}).empty(), !c.left_after_second_press) << c.name;
    }
}

WatchedChanges paths(std::initializer_list<const char*> list) {
    WatchedChanges changes;
    for (const char* path : list) changes.add_path(path);
    return changes;
}

TEST(Reload, AnOutsideEditOfTheMailmapShowsTheAuthorsItMaps) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    const std::string email = git_line(dir.path(), {"log", "-1", "--format=%ae"});
    write_file(dir / "docs" / ".mailmap", "Not Read <" + email + ">\n");  // git reads the top's only
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    for (const char* name : {"Mapped Author", "Mapped Again"}) {
        write_file(dir / ".mailmap", std::string(name) + " <" + email + ">\n");
        app->reread(paths({".mailmap"}));
        app->settle_reload();
        ASSERT_FALSE(app->snapshot.commits.empty());
        EXPECT_EQ(app->snapshot.commits[0].author_name, git_line(dir.path(), {"log", "-1", "--format=%aN"}));
        EXPECT_EQ(app->snapshot.commits[0].author_name, name);
        EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));
    }
    // A .mailmap below the top maps nothing: its folder alone is read again.
    write_file(dir / "docs" / ".mailmap", "Still Not Read <" + email + ">\n");
    app->reread(paths({"docs/.mailmap"}));
    app->settle_reload();
    EXPECT_TRUE(app->last_read_limited());
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));
}

TEST(Reload, OutsideEditsRereadOnlyTheirPathsAndKeepThePlace) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    write_file(dir / "tracked.txt", "changed\n");
    write_file(dir / "m.txt", "untracked m\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    app->select_file(ChangeArea::Untracked, 0);  // m.txt
    app->diff_scroll = 40.0;
    app->pending_discard = PendingDiscard::file();

    // An editor saves a new file sorted before m.txt, one in a new folder, and
    // an edit of the modified file.
    write_file(dir / "a.txt", "untracked a\n");
    write_file(dir / "new" / "deep.txt", "deep\n");
    write_file(dir / "tracked.txt", "changed again\n");
    app->reread(paths({"a.txt", "new", "tracked.txt"}));
    app->settle_reload();
    EXPECT_TRUE(app->last_read_limited());
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str())) << "the same state a whole read gives";
    ASSERT_EQ(app->snapshot.untracked.size(), 3u);
    EXPECT_EQ(*app->selection, (FileSelection{ChangeArea::Untracked, 1}));
    EXPECT_EQ(app->selected_entry()->path, "m.txt");
    EXPECT_EQ(app->diff_scroll, 40.0);
    EXPECT_TRUE(app->pending_discard.is_file()) << "the selected file's diff did not change";

    // The selected file itself changes: the armed discard was for other text.
    write_file(dir / "m.txt", "untracked m\nmore\n");
    app->reread(paths({"m.txt"}));
    app->settle_reload();
    EXPECT_TRUE(app->last_read_limited());
    EXPECT_TRUE(app->pending_discard.is_none());
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));

    // Requests merged while one is in flight cover all their paths.
    write_file(dir / "b.txt", "b\n");
    app->reread(paths({"b.txt"}));
    write_file(dir / "c.txt", "c\n");
    app->reread(paths({"c.txt"}));
    app->settle_reload();
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));
}

TEST(Reload, TheWatcherStartsOnTheFrameAfterTheRepositorysFirst) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    app->watch_repository();
    EXPECT_EQ(app->watcher(), nullptr) << "the first frame paints without walking the tree";
    app->watch_repository();
    ASSERT_NE(app->watcher(), nullptr);
    const RepoWatcher* started = app->watcher();
    app->watch_repository();
    EXPECT_EQ(app->watcher(), started) << "one watcher per repository";
}

TEST(Reload, AFocusBeforeTheWatchStartsRereadsOnceItHas) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    // The window's first focus comes with its first frame: no read beside that frame.
    app->handle_event(vesk_ui::event::FocusChange{true}, 1.0);
    app->watch_repository();
    EXPECT_FALSE(app->reloading());
    // An edit before the watch starts is not seen by it; the read on its start catches it.
    write_file(dir / "tracked.txt", "edited before the watch\n");
    app->watch_repository();
    ASSERT_NE(app->watcher(), nullptr);
    EXPECT_TRUE(app->reloading());
    app->settle_reload();
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));
    ASSERT_EQ(app->snapshot.unstaged.size(), 1u);
    // Once watching, focus re-reads at once.
    app->handle_event(vesk_ui::event::FocusChange{true}, 1.0);
    EXPECT_TRUE(app->reloading());
    app->settle_reload();
}

TEST(Reload, RepositoryChangesAndLostEventsRereadEverything) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);

    // A terminal stages a file and commits another: the watcher saw the index
    // and refs change, or its queue overflowed.
    commit_file(dir.path(), "other.txt", "x\n", "Outside commit");
    write_file(dir / "tracked.txt", "staged\n");
    git(dir.path(), {"add", "tracked.txt"});
    WatchedChanges overflow = paths({"tracked.txt"});
    overflow.add_everything();
    app->reread(overflow);
    app->settle_reload();
    EXPECT_FALSE(app->last_read_limited());
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));
    ASSERT_EQ(app->snapshot.staged.size(), 1u);

    // A limited request merged into a whole one in flight stays whole.
    write_file(dir / "n.txt", "n\n");
    commit_file(dir.path(), "third.txt", "y\n", "Another outside commit");
    app->reread();
    app->reread(paths({"n.txt"}));
    app->settle_reload();
    EXPECT_FALSE(app->last_read_limited());
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));

    // A change inside a nested repository can only be told by a whole read.
    git_init(dir.path() / "vendor");
    write_file(dir / "vendor" / "v.txt", "v\n");
    app->reread(paths({"vendor/v.txt"}));
    app->settle_reload();
    EXPECT_FALSE(app->last_read_limited());
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));
}

TEST(Reload, VanishedRepositoryGivesTheNoRepositoryStateAndItsMessage) {
    TempDir dir;
    const fs::path repo = dir / "repo";
    app_test::make_base_repo(repo);
    auto app = open_app(repo);
    ASSERT_TRUE(app);
    fs::rename(repo, dir / "moved");
    app->reread();
    app->settle_reload();
    EXPECT_TRUE(app->no_repository);
    EXPECT_FALSE(app->repository_path);
    EXPECT_TRUE(app->snapshot.commits.empty());
    ASSERT_TRUE(app->status_message);
    EXPECT_EQ(app->status_message->rfind("No git repository at ", 0), 0u) << *app->status_message;
}

TEST(Reload, AFailedReadOfARepositoryStillThereKeepsThePreviousSnapshotSilently) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    const RepoSnapshot before = app->snapshot;
    // A configuration libgit2 cannot parse: the repository is found but cannot be opened.
    write_file(dir / ".git" / "config", "[core\n");
    ASSERT_FALSE(load_snapshot(dir.str()));
    app->reread();
    app->settle_reload();
    EXPECT_FALSE(app->no_repository);
    EXPECT_TRUE(app->repository_path);
    EXPECT_FALSE(app->status_message);
    EXPECT_EQ(app->snapshot, before);
}

// The repository goes away or is replaced while a read of it runs: the read
// asked for last decides what is shown, and nothing read before it breaks.
TEST(Reload, ARepositoryRemovedOrReplacedDuringAReadEndsInTheStateOnDisk) {
#if defined(__SANITIZE_ADDRESS__)
    // libgit2 1.5.1 leaks the object database it starts to open when the
    // repository's files vanish under git_repository_odb, which this test
    // makes happen on the loader's history thread now and then.
    GTEST_SKIP() << "libgit2 leaks on this path; runs in the normal build";
#endif
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        TempDir dir;
        const fs::path repo = dir / "repo";
        app_test::make_base_repo(repo);
        auto app = open_app(repo);
        ASSERT_TRUE(app);
        app->reread();
        fs::remove_all(repo);
        if (replaced) {
            app_test::make_base_repo(repo);
            write_file(repo / "replacement.txt", "new\n");
        }
        app->reread();
        app->settle_reload();
        if (replaced) {
            EXPECT_FALSE(app->no_repository);
            ASSERT_EQ(app->snapshot.untracked.size(), 1u);
            EXPECT_EQ(app->snapshot.untracked[0].path, "replacement.txt");
        } else {
            EXPECT_TRUE(app->no_repository);
            ASSERT_TRUE(app->status_message);
            EXPECT_EQ(app->status_message->rfind("No git repository at ", 0), 0u) << *app->status_message;
        }
    }
}

TEST(Reload, ALoadForAnotherRepositoryIsDroppedAfterOpeningANewOne) {
    TempDir first, second;
    app_test::make_base_repo(first.path());
    app_test::make_base_repo(second.path());
    write_file(second / "only-here.txt", "x\n");
    auto app = open_app(first.path());
    ASSERT_TRUE(app);
    app->reread();
    app->path_input.set_text(second.str());
    app->open_from_path_input();
    app->settle_reload();
    ASSERT_EQ(app->snapshot.untracked.size(), 1u);
    EXPECT_EQ(app->snapshot.untracked[0].path, "only-here.txt");
}

}  // namespace
