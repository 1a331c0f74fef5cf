// A window opens on the working tree while the history, branches and tags
// are still being read; they join the snapshot when read, and re-reads asked
// for meanwhile run after them.
#include <gtest/gtest.h>

#include <filesystem>

#include "app_test_repos.hpp"
#include "repository/cancellable_load.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// The application as the window's start-up opens it: the working tree read,
// the history still on its way.
std::unique_ptr<GitClientApp> open_in_two_steps(const fs::path& dir) {
    const std::string path = resolve_working_directory(dir.string());
    auto history = std::make_unique<HistoryRead>(path, nullptr);
    auto snapshot = load_snapshot_without_history(path);
    if (!snapshot) return nullptr;
    EXPECT_TRUE(snapshot->commits.empty() && snapshot->branches.empty() && snapshot->tags.empty());
    auto app = std::make_unique<GitClientApp>(std::move(*snapshot));
    app->repository_path = path;
    app->adopt_history_read(std::move(history));
    return app;
}

void make_repo_with_branches_and_tags(const fs::path& dir) {
    app_test::make_base_repo(dir);
    git(dir, {"branch", "feature"});
    git(dir, {"tag", "-a", "v1", "-m", "one"});
    write_file(dir / "tracked.txt", "changed\n");
    write_file(dir / "new.txt", "new\n");
}

TEST(OpenInTwoSteps, TheHistoryJoinsTheWorkingTreeAsAWholeReadGivesIt) {
    TempDir dir;
    make_repo_with_branches_and_tags(dir.path());
    auto app = open_in_two_steps(dir.path());
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->history_pending());
    app->select_file(ChangeArea::Untracked, 0);
    app->settle_reload();
    EXPECT_FALSE(app->history_pending());
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));
    EXPECT_EQ(app->graph.width, app->snapshot.graph_width);
    ASSERT_EQ(app->snapshot.commits.size(), 2u);
    EXPECT_EQ(app->snapshot.branches.size(), 2u);
    ASSERT_EQ(app->snapshot.tags.size(), 1u);
    // Where the user was stays: the history does not touch the working tree's lists.
    ASSERT_TRUE(app->selection);
    EXPECT_EQ(app->selected_entry()->path, "new.txt");
}

TEST(OpenInTwoSteps, RereadsAskedForMeanwhileRunAfterTheHistory) {
    TempDir dir;
    make_repo_with_branches_and_tags(dir.path());
    auto app = open_in_two_steps(dir.path());
    ASSERT_TRUE(app);
    // An outside commit and an operation of the program's own, both before the history has joined.
    commit_file(dir.path(), "other.txt", "x\n", "Outside commit");
    app->reread();
    EXPECT_FALSE(app->reloading()) << "the re-read waits for the history";
    app->toggle_file_stage(ChangeArea::Unstaged, 0);
    app->settle_reload();
    EXPECT_FALSE(app->history_pending());
    EXPECT_EQ(app_test::porcelain(dir.path()), "M  tracked.txt\n?? new.txt\n");
    EXPECT_EQ(app->snapshot, *load_snapshot(dir.str()));
    EXPECT_EQ(app->snapshot.commits.size(), 3u);
}

TEST(OpenInTwoSteps, AHistoryThatCannotBeReadEndsInTheStateOnDisk) {
    TempDir dir;
    const fs::path repo = dir / "repo";
    make_repo_with_branches_and_tags(repo);
    const std::string path = resolve_working_directory(repo.string());
    auto snapshot = load_snapshot_without_history(path);
    ASSERT_TRUE(snapshot);
    // The repository goes away before its history is read.
    fs::rename(repo, dir / "moved");
    auto app = std::make_unique<GitClientApp>(std::move(*snapshot));
    app->repository_path = path;
    app->adopt_history_read(std::make_unique<HistoryRead>(path, nullptr));
    app->settle_reload();
    EXPECT_FALSE(app->history_pending());
    EXPECT_TRUE(app->no_repository);
    ASSERT_TRUE(app->status_message);
    EXPECT_EQ(app->status_message->rfind("No git repository at ", 0), 0u) << *app->status_message;
}

}  // namespace
