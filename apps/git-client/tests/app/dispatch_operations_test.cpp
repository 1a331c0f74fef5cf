// Operations sent by the framework, run against real repositories and
// checked with the git command line.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "actions/git_client_operation.hpp"
#include "app/git_client_app.hpp"
#include "app_test_repos.hpp"
#include "remote/outcome_channel.hpp"
#include "repository/sample_repository.hpp"
#include "support/repo_fixtures.hpp"

namespace {

using namespace git_client;
using app_test::open_app;
using app_test::porcelain;
using test_support::git;
using test_support::git_line;
using test_support::TempDir;
using test_support::write_file;
using vesk_actions::OperationClass;
using vesk_ui::LifecycleOutcome;
using vesk_ui::OperationOutcome;
using Op = GitClientOperation;

// Sends encoded operations through the application's two dispatch entry points and compares the
// answers, the application's state and git's own view of the repository. Most tests build a fresh
// MixedRepo, call run, which encodes, dispatches and settles the re-read, and then look at the
// snapshot or at porcelain output. Remote operations are refused by execute_operation and need
// execute_operation_with_lifecycle, whose progress is polled by token. Scroll positions,
// selections and messages are set to non-default values beforehand so that a reset can be told
// from a value that was never touched.
constexpr auto kNav = OperationClass::Navigation;
constexpr auto kChange = OperationClass::Change;

std::string encoded(const GitClientOperation& op) { return encode_operation(op).value(); }

// Runs the operation and waits for the re-read it starts, as the next frames would.
OperationOutcome run(GitClientApp& app, const GitClientOperation& op, std::optional<OperationClass> cls) {
    // The outcome is kept before the re-read is settled. Without settle_reload the snapshot could
    // still show the state from before the operation, and checks on its lists would depend on
    // timing.
    OperationOutcome outcome = app.execute_operation("git_client.operation", cls, encoded(op));
    app.settle_reload();
    return outcome;
}

// Takes the class from the operation itself, so callers get a matching pair; tests of a mismatched
// or absent class use the three-argument form.
OperationOutcome run(GitClientApp& app, const GitClientOperation& op) {
    return run(app, op, op.is_navigation() ? kNav : kChange);
}

// tracked.txt modified, README.md staged, new.txt untracked.
struct MixedRepo {
    // Declared before app so that the application is destroyed first, while its repository
    // directory still exists.
    TempDir dir;
    std::unique_ptr<GitClientApp> app;
    MixedRepo() {
        app_test::make_base_repo(dir.path());
        // Edited but never added, so porcelain shows it as " M", with the change in the worktree
        // column only.
        write_file(dir / "tracked.txt", "one\ntwo\nthree\nfour\n");
        write_file(dir / "README.md", "# readme, staged\n");
        git(dir.path(), {"add", "README.md"});
        write_file(dir / "new.txt", "brand new\n");
        // Opened last, so the first snapshot already holds all three changes. The result is null
        // when the snapshot cannot be read, which is why tests assert it first.
        app = open_app(dir.path());
    }
};

TEST(DispatchOperations, RefusalsChangeNothing) {
    MixedRepo repo;
    ASSERT_TRUE(repo.app);
    GitClientApp& app = *repo.app;
    // Taken before the refusals and compared after them, so a refused operation that still touched
    // the index or a file would show.
    const std::string status = porcelain(repo.dir.path());
    struct Case {
        GitClientOperation op;
        // An empty value stands for a dispatch that names no class, which is refused like a wrong
        // one.
        std::optional<OperationClass> cls;
        const char* message;
    };
    // The file rows follow from MixedRepo: README.md has only a staged change, so it can be
    // neither staged nor discarded, and tracked.txt has only a worktree change, so it cannot be
    // unstaged. The blank commit message is refused for its text, since README.md is staged and
    // could be committed.
    const Case cases[] = {
        {Op::Fetch{"origin"}, kChange, "remote operations require lifecycle-aware action dispatch"},
        {Op::Push{""}, kChange, "remote operations require lifecycle-aware action dispatch"},
        {Op::ShowHistory{}, kChange, "operation kind does not match Git operation"},
        {Op::StageAll{}, kNav, "operation kind does not match Git operation"},
        {Op::StageAll{}, std::nullopt, "operation kind does not match Git operation"},
        {Op::OpenChange{"elsewhere", "tracked.txt"}, kNav, "unknown change area"},
        {Op::OpenChange{"staged", "tracked.txt"}, kNav, "changed file no longer exists"},
        {Op::OpenCommit{"0000000000000000000000000000000000000000"}, kNav,
         "commit is outside the current history window"},
        {Op::StageFile{"README.md"}, kChange, "file is no longer unstaged"},
        {Op::UnstageFile{"tracked.txt"}, kChange, "file is no longer staged"},
        {Op::DiscardFile{"README.md"}, kChange, "file has no worktree changes"},
        {Op::Commit{"   "}, kChange, "commit message cannot be empty"},
        {Op::CreateBranch{" \t"}, kChange, "branch name cannot be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(encoded(c.op));
        EXPECT_EQ(run(app, c.op, c.cls), OperationOutcome::failed(c.message));
    }
    // The payload names an operation but lacks its path. Only the kind of outcome is checked here,
    // not the wording.
    EXPECT_EQ(app.execute_operation("git_client.operation", kChange, "{\"StageFile\":{}}").kind,
              OperationOutcome::Kind::Failed);
    // A foreign action kind is answered as not handled rather than failed, even though the payload
    // is a valid operation.
    EXPECT_EQ(app.execute_operation("other.kind", kChange, encoded(Op::StageAll{})), OperationOutcome::not_handled());
    EXPECT_EQ(porcelain(repo.dir.path()), status);
    // ShowHistory was among the refused rows, so the unchanged screen shows that the mismatch was
    // caught before navigating.
    EXPECT_EQ(app.screen, Screen::Changes);
}

TEST(DispatchOperations, FileOperationsReachTheRepository) {
    MixedRepo repo;
    ASSERT_TRUE(repo.app);
    GitClientApp& app = *repo.app;
    EXPECT_EQ(run(app, Op::StageFile{"new.txt"}), OperationOutcome::handled());
    // In porcelain output the first column is the index and the second the worktree, so "A
    // new.txt" is a staged new file and " M tracked.txt" an unstaged edit.
    EXPECT_EQ(porcelain(repo.dir.path()), "M  README.md\nA  new.txt\n M tracked.txt\n");
    // Unstaging keeps the edited text: README.md's M moves from the first column to the second.
    EXPECT_EQ(run(app, Op::UnstageFile{"README.md"}), OperationOutcome::handled());
    EXPECT_EQ(porcelain(repo.dir.path()), " M README.md\nA  new.txt\n M tracked.txt\n");
    // Discarding drops the added line "four", so tracked.txt matches the index again and leaves
    // the status.
    EXPECT_EQ(run(app, Op::DiscardFile{"tracked.txt"}), OperationOutcome::handled());
    EXPECT_EQ(porcelain(repo.dir.path()), " M README.md\nA  new.txt\n");
    EXPECT_EQ(run(app, Op::StageAll{}), OperationOutcome::handled());
    EXPECT_EQ(porcelain(repo.dir.path()), "M  README.md\nA  new.txt\n");
    // new.txt has no version in HEAD to go back to, so unstaging makes it untracked again, while
    // README.md becomes an unstaged edit.
    EXPECT_EQ(run(app, Op::UnstageAll{}), OperationOutcome::handled());
    EXPECT_EQ(porcelain(repo.dir.path()), " M README.md\n?? new.txt\n");
    EXPECT_EQ(app.snapshot.unstaged.size(), 1u);
    EXPECT_EQ(app.snapshot.untracked.size(), 1u);
}

TEST(DispatchOperations, CommitSwitchesToHistory) {
    MixedRepo repo;
    ASSERT_TRUE(repo.app);
    GitClientApp& app = *repo.app;
    // Row and scroll start away from zero so that the jump to the new commit at the top of the
    // history can be seen.
    app.selected_commit = 1;
    app.commit_list_scroll = 40.0;
    EXPECT_EQ(run(app, Op::Commit{"Update readme\n\nWith a body."}), OperationOutcome::handled());
    // The blank line splits the message: %s gives the part before it and %b the part after.
    EXPECT_EQ(git_line(repo.dir.path(), {"log", "-1", "--format=%s|%b"}), "Update readme|With a body.");
    EXPECT_EQ(app.screen, Screen::History);
    EXPECT_EQ(app.selected_commit, 0u);
    EXPECT_EQ(app.commit_list_scroll, 0.0);
    EXPECT_EQ(app.commit_input.text(), "");
    EXPECT_EQ(app.snapshot.commits.front().summary, "Update readme");
    // Only README.md was staged; the edit of tracked.txt is not part of the commit.
    EXPECT_TRUE(app.snapshot.staged.empty());
    // The message is empty too, yet the answer is about staging: the check for staged changes
    // comes before the one for the text.
    EXPECT_EQ(run(app, Op::Commit{""}), OperationOutcome::failed("there are no staged changes to commit"));
}

TEST(DispatchOperations, BranchesAndStashes) {
    MixedRepo repo;
    ASSERT_TRUE(repo.app);
    GitClientApp& app = *repo.app;
    // The surrounding spaces are trimmed from the name, and the new branch is checked out as well
    // as created.
    EXPECT_EQ(run(app, Op::CreateBranch{"  topic  "}), OperationOutcome::handled());
    EXPECT_EQ(git_line(repo.dir.path(), {"symbolic-ref", "--short", "HEAD"}), "topic");
    EXPECT_EQ(app.branch_input.text(), "");
    // Both branches point at the same commit, so the uncommitted changes do not stand in the way.
    // Leaving topic is needed before deleting it, as git refuses to delete the current branch.
    EXPECT_EQ(run(app, Op::CheckoutBranch{"main"}), OperationOutcome::handled());
    EXPECT_EQ(git_line(repo.dir.path(), {"symbolic-ref", "--short", "HEAD"}), "main");
    EXPECT_EQ(run(app, Op::DeleteBranch{"topic"}), OperationOutcome::handled());
    EXPECT_EQ(git_line(repo.dir.path(), {"branch", "--list", "topic"}), "");

    EXPECT_EQ(run(app, Op::SaveStash{"parked"}), OperationOutcome::handled());
    // The stash takes the staged and unstaged edits of tracked files and leaves the untracked file
    // where it is.
    EXPECT_EQ(porcelain(repo.dir.path()), "?? new.txt\n");
    ASSERT_EQ(app.snapshot.stashes.size(), 1u);
    EXPECT_EQ(run(app, Op::ApplyStash{0}), OperationOutcome::handled());
    // Looks only for tracked.txt's line, so the test does not fix whether README.md comes back
    // staged or unstaged.
    EXPECT_NE(porcelain(repo.dir.path()).find(" M tracked.txt"), std::string::npos);

    // A failing handler answers with its own message.
    const auto failed = run(app, Op::DeleteBranch{"no-such-branch"});
    EXPECT_EQ(failed.kind, OperationOutcome::Kind::Failed);
    EXPECT_EQ(app.status_message, failed.message);
}

TEST(DispatchOperations, LeftoverStatusDoesNotTurnSuccessIntoFailure) {
    MixedRepo repo;
    ASSERT_TRUE(repo.app);
    // A message from before must not be taken for this operation's own failure.
    repo.app->status_message = "an earlier failure";
    EXPECT_EQ(run(*repo.app, Op::StageAll{}), OperationOutcome::handled());
    EXPECT_FALSE(repo.app->status_message);

    // Built from sample data, with no repository path set here; only the outcome is checked, not
    // what becomes of the message.
    GitClientApp sample{sample_snapshot()};
    sample.status_message = "an earlier failure";
    EXPECT_EQ(run(sample, Op::UnstageAll{}), OperationOutcome::handled());
}

TEST(DispatchOperations, NavigationOperations) {
    MixedRepo repo;
    ASSERT_TRUE(repo.app);
    GitClientApp& app = *repo.app;
    EXPECT_EQ(run(app, Op::ShowBranches{}), OperationOutcome::handled());
    EXPECT_EQ(app.screen, Screen::Branches);
    // A scrolled diff and an armed discard belong to the file shown before, so opening another
    // file has to clear both.
    app.diff_scroll = 30.0;
    app.pending_discard = PendingDiscard::file();
    EXPECT_EQ(run(app, Op::OpenChange{"untracked", "new.txt"}), OperationOutcome::handled());
    EXPECT_EQ(app.screen, Screen::Changes);
    EXPECT_EQ(*app.selection, (FileSelection{ChangeArea::Untracked, 0}));
    EXPECT_EQ(app.diff_scroll, 0.0);
    EXPECT_TRUE(app.pending_discard.is_none());

    // The history lists the newest commit first, so the parent of HEAD is at index 1.
    const std::string first = git_line(repo.dir.path(), {"rev-parse", "HEAD~1"});
    app.commit_detail_scroll = 12.0;
    EXPECT_EQ(run(app, Op::OpenCommit{first}), OperationOutcome::handled());
    EXPECT_EQ(app.screen, Screen::History);
    EXPECT_EQ(app.selected_commit, 1u);
    EXPECT_EQ(app.commit_detail_scroll, 0.0);
}

TEST(DispatchOperations, BusyRemoteRefusesChangesButNotNavigation) {
    MixedRepo repo;
    ASSERT_TRUE(repo.app);
    // The busy message is compared as literal English text, so the catalogue must be installed
    // first.
    app_test::install_english();
    GitClientApp& app = *repo.app;
    auto channel = make_outcome_channel();
    // A receiver that has had no outcome makes the remote count as busy without any real fetch
    // running.
    app.remote.receiver.emplace(std::move(channel.receiver));
    const std::string busy = "Wait for the current remote operation to finish.";
    EXPECT_EQ(run(app, Op::StageAll{}), OperationOutcome::failed(busy));
    EXPECT_EQ(app.status_message, busy);
    EXPECT_EQ(run(app, Op::ShowHistory{}), OperationOutcome::handled());
    const auto token = app_state::LifecycleToken::generate();
    EXPECT_EQ(app.execute_operation_with_lifecycle("git_client.operation", kChange, encoded(Op::Fetch{"origin"}),
                                                   token),
              LifecycleOutcome::failed(busy));
    // new.txt is still untracked, so the refused StageAll did not reach the repository.
    EXPECT_NE(porcelain(repo.dir.path()).find("?? new.txt"), std::string::npos);
}

TEST(DispatchOperations, LifecycleFetchStartsAndReportsOnce) {
    TempDir root;
    const auto rich = test_support::make_rich_repo(root.path());
    auto app = open_app(rich.work);
    ASSERT_TRUE(app);
    const auto token = app_state::LifecycleToken::generate();
    // The class is checked before anything starts, and the same token can still start the fetch
    // afterwards.
    EXPECT_EQ(app->execute_operation_with_lifecycle("git_client.operation", kNav, encoded(Op::Fetch{"origin"}), token),
              LifecycleOutcome::failed("operation kind does not match Git operation"));
    EXPECT_EQ(app->execute_operation_with_lifecycle("git_client.operation", kChange, encoded(Op::Fetch{"origin"}),
                                                    token),
              LifecycleOutcome::started());
    // Navigation has nothing to wait for, so it completes at once, even with a fetch started under
    // the same token.
    EXPECT_EQ(app->execute_operation_with_lifecycle("git_client.operation", kNav, encoded(Op::ShowHistory{}), token),
              LifecycleOutcome::completed());
    EXPECT_EQ(app->execute_operation_with_lifecycle("other", kNav, encoded(Op::ShowHistory{}), token),
              LifecycleOutcome::not_handled());

    // At most one Running (none when the result is already in at the first
    // look), then the final status once, then nothing.
    int running = 0;
    std::optional<app_state::LifecycleStatus> final_status;
    // Bounds the wait, so a fetch that never reports fails the assertion on final_status instead
    // of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!final_status && std::chrono::steady_clock::now() < deadline) {
        auto status = app->lifecycle_status(token);
        // Empty means there is nothing new to report, not that the fetch has ended.
        if (!status) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // poll interval
            continue;
        }
        if (std::holds_alternative<app_state::Running>(*status)) {
            ++running;
        } else {
            final_status = status;
        }
    }
    EXPECT_LE(running, 1);
    ASSERT_TRUE(final_status);
    // The streamed message is evaluated only when the check fails, so reading Failed does not
    // throw on success.
    EXPECT_TRUE(std::holds_alternative<app_state::Succeeded>(*final_status))
        << std::get<app_state::Failed>(*final_status).message;
    // The final status was handed out in the loop, so asking again with the same token gives
    // nothing.
    EXPECT_FALSE(app->lifecycle_status(token));
    EXPECT_FALSE(app->remote.in_flight());
    // The tracking ref in the working repository has reached the origin's main, so the fetch
    // really transferred it.
    EXPECT_EQ(git_line(rich.work, {"rev-parse", "origin/main"}), git_line(rich.origin, {"rev-parse", "main"}));
}

}  // namespace
