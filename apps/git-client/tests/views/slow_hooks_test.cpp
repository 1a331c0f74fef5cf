// A commit or checkout whose hooks take long runs on the worker: the window
// keeps drawing and answering, shows the change as running, refuses other
// changes meanwhile and concludes with the result once the hook is done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "actions/git_client_operation.hpp"
#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace views_test;
using git_client::GitClientOperation;
using git_client::Screen;
using test_support::git;
using test_support::git_line;
namespace fs = std::filesystem;

namespace {

// Starts real commits and checkouts whose hooks block on a file, so the running state can be
// examined for as long as a test needs. Hook and test meet through two marker files under .git:
// the hook creates hook-started, and the test creates hook-release. The order matters: install the
// hook, start the change, wait in hook_started(), examine, call release_hook(), then run
// frames_until_concluded() and check the result. Looking before hook_started() returns would race
// with the worker.
void install_hook(const fs::path& repo, const std::string& name, const std::string& body) {
    const fs::path path = repo / ".git/hooks" / name;
    fs::create_directories(path.parent_path());
    // Git skips a hook that is not executable, so the mode set after the write is needed as much
    // as the script.
    test_support::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// A hook that says it started, then holds until the test releases it.
std::string held_hook(const std::string& then) {
    // Git runs these hooks from the top of the work tree, which is why the relative .git paths
    // name the files the test uses. `then` decides what the hook prints and how it exits after the
    // release.
    return "touch .git/hook-started\nwhile [ ! -e .git/hook-release ]; do sleep 0.02; done\n" + then;
}

// The hook has begun (bounded wait on a file the hook writes).
bool hook_started(const fs::path& repo) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(repo / ".git/hook-started")) {
        // Giving up returns false, so a hook that never runs fails the caller's assertion and does
        // not hang the test.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // poll interval
    }
    return true;
}

void release_hook(const fs::path& repo) { test_support::write_file(repo / ".git/hook-release", ""); }

struct StagedRepo {
    test_support::TempDir dir{"gc-slow-hooks"};
    StagedRepo() {
        test_support::git_init(dir.path());
        test_support::commit_file(dir.path(), "a.txt", "one\n", "first");
        test_support::write_file(dir / "a.txt", "one\ntwo\n");
        git(dir.path(), {"add", "a.txt"});
        git(dir.path(), {"branch", "side"});
    }
};

// The frame loop concludes the change once it has finished (bounded).
void frames_until_concluded(Screenful& s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Frames must keep running, since it is a frame that takes over the worker's result. On a
    // timeout the loop just ends and leaves the failure to the caller's checks.
    while (s.app->local_work_busy() && std::chrono::steady_clock::now() < deadline) {
        s.harness->frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // poll interval
    }
    // Settling before the last frame makes the snapshot and the tree that callers read next
    // include the finished change.
    s.app->settle_reload();
    s.harness->frame();
}

TEST(SlowHooks, ACommitRunsItsHooksWithoutHoldingTheWindow) {
    StagedRepo repo;
    install_hook(repo.dir.path(), "pre-commit", held_hook("exit 0\n"));
    const std::string before = git_line(repo.dir.path(), {"rev-parse", "HEAD"});
    auto s = open_real(repo.dir.path());
    s->app->commit_input.set_text("Slow hooks");
    s->harness->frame();
    ASSERT_TRUE(s->has("git.changes.commit"));
    ASSERT_TRUE(s->harness->perform_semantic_action("git.changes.commit", {}));
    ASSERT_TRUE(hook_started(repo.dir.path()));

    // The hook runs; the window paints, answers and says what runs.
    ASSERT_TRUE(s->app->local_work_busy());
    s->harness->frame();
    const std::string running = s->node("git.status")->label;
    EXPECT_NE(running.find("Committing"), std::string::npos) << running;
    EXPECT_NE(running.find("5 min"), std::string::npos) << running;
    EXPECT_NE(s->tree().description.find("Committing"), std::string::npos);
    s->app->set_screen(Screen::Branches);
    s->harness->frame();
    EXPECT_EQ(s->app->screen, Screen::Branches);
    // Every other change waits for this one, and says so.
    const auto refused = s->harness->execute_operation(std::string(git_client::kGitClientOperationKind),
                                                       vesk_actions::OperationClass::Change,
                                                       git_client::encode_operation(GitClientOperation::StageAll{}).value());
    EXPECT_EQ(refused, vesk_ui::OperationOutcome::failed("Wait for the commit to finish."));
    s->app->press_remote(git_client::RemoteKind::Fetch);
    EXPECT_EQ(s->app->status_message, "Wait for the commit to finish.");
    EXPECT_FALSE(s->app->remote.in_flight());
    // pre-commit runs before Git creates the commit, so HEAD cannot have moved while the hook
    // waits.
    EXPECT_EQ(git_line(repo.dir.path(), {"rev-parse", "HEAD"}), before);

    release_hook(repo.dir.path());
    frames_until_concluded(*s);
    EXPECT_FALSE(s->app->local_work_busy());
    EXPECT_EQ(git_line(repo.dir.path(), {"log", "-1", "--format=%s"}), "Slow hooks");
    // The old HEAD as direct parent shows that one commit was made, with no second from the
    // refused attempts.
    EXPECT_EQ(git_line(repo.dir.path(), {"rev-parse", "HEAD~1"}), before);
    EXPECT_EQ(s->app->commit_input.text(), "");
    // The window was left on Branches, so it is the finished commit that brings History up.
    EXPECT_EQ(s->app->screen, Screen::History);
    EXPECT_FALSE(s->app->status_message);
    EXPECT_EQ(s->app->snapshot.commits.at(0).summary, "Slow hooks");
}

TEST(SlowHooks, ARefusalThroughLifecycleDispatchReportsRunningThenFailed) {
    StagedRepo repo;
    install_hook(repo.dir.path(), "pre-commit", held_hook("echo 'secret found in a.txt'; exit 1\n"));
    const std::string before = git_line(repo.dir.path(), {"rev-parse", "HEAD"});
    auto s = open_real(repo.dir.path());
    const auto token = app_state::LifecycleToken::generate();
    const auto encoded = git_client::encode_operation(GitClientOperation::Commit{"Leaks a secret"}).value();
    EXPECT_EQ(s->app->execute_operation_with_lifecycle(std::string(git_client::kGitClientOperationKind),
                                                       vesk_actions::OperationClass::Change, encoded, token),
              vesk_ui::LifecycleOutcome::started());
    ASSERT_TRUE(hook_started(repo.dir.path()));
    // Reading the status consumes it: Running comes once, then nothing until the final Failed,
    // which also comes once. Keep the value in a variable before looking at it more than once.
    const auto running = s->app->lifecycle_status(token);
    ASSERT_TRUE(running && std::holds_alternative<app_state::Running>(*running));
    EXPECT_NE(std::get<app_state::Running>(*running).message.find("Committing"), std::string::npos);
    EXPECT_FALSE(s->app->lifecycle_status(token)) << "Running is reported once";

    release_hook(repo.dir.path());
    frames_until_concluded(*s);
    const auto final_status = s->app->lifecycle_status(token);
    ASSERT_TRUE(final_status && std::holds_alternative<app_state::Failed>(*final_status));
    const std::string message = std::get<app_state::Failed>(*final_status).message;
    EXPECT_NE(message.find("the pre-commit hook failed (exit status 1)"), std::string::npos) << message;
    EXPECT_NE(message.find("secret found in a.txt"), std::string::npos) << message;
    EXPECT_FALSE(s->app->lifecycle_status(token));
    EXPECT_EQ(git_line(repo.dir.path(), {"rev-parse", "HEAD"}), before);
    // The refused message stays for the user to fix.
    EXPECT_EQ(s->app->commit_input.text(), "Leaks a secret");
    // In porcelain output the first column is the index and the second the work tree, so an M
    // followed by a blank means the change is still staged and nothing is left unstaged.
    EXPECT_NE(test_support::git(repo.dir.path(), {"status", "--porcelain"}).find("M  a.txt"), std::string::npos);
}

TEST(SlowHooks, ACheckoutConcludesAfterItsPostCheckoutHook) {
    StagedRepo repo;
    // Committing the staged line leaves the work tree clean and moves the current branch past
    // `side`, so the checkout has a real switch to make and no local change in its way.
    git(repo.dir.path(), {"commit", "-q", "-m", "second"});
    // post-checkout runs after the switch and cannot undo it, yet its exit status becomes that of
    // the checkout command. A status of 4 therefore must not be taken for a failed checkout.
    install_hook(repo.dir.path(), "post-checkout", held_hook("echo 'cache rebuild failed'; exit 4\n"));
    auto s = open_real(repo.dir.path());
    s->app->run_branch_action(git_client::BranchAction::checkout("side"));
    ASSERT_TRUE(hook_started(repo.dir.path()));
    ASSERT_TRUE(s->app->local_work_busy());
    s->harness->frame();
    EXPECT_NE(s->node("git.status")->label.find("Checking out side"), std::string::npos);
    // With a message present, an empty input cannot be the reason for the refusal.
    s->app->commit_input.set_text("not now");
    s->app->commit_from_input();
    EXPECT_EQ(s->app->status_message, "Wait for the checkout to finish.");

    release_hook(repo.dir.path());
    frames_until_concluded(*s);
    EXPECT_EQ(git_line(repo.dir.path(), {"rev-parse", "--abbrev-ref", "HEAD"}), "side");
    EXPECT_EQ(s->app->snapshot.head, "side");
    // The checkout stands; the hook's failure is reported.
    ASSERT_TRUE(s->app->status_message);
    EXPECT_NE(s->app->status_message->find("checked out, but the post-checkout hook failed (exit status 4)"),
              std::string::npos)
        << *s->app->status_message;
    EXPECT_NE(s->app->status_message->find("cache rebuild failed"), std::string::npos);
}

}  // namespace
