/*
 * Checks the worker's life cycle: start, polling while it runs, the end of its work, and the
 * release of the slot. A named pipe holds a fetch inside the worker, so tests can look at the
 * running state without depending on timing. Without a token, polling alone finishes an operation
 * and frees the slot; with a token, the slot stays busy until remote_operation_status has handed
 * out the result. Thread counts cover the whole process, so each test has to let its worker end.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "remote/remote_fixture.hpp"

namespace remote_test {
namespace {

using git_client::LifecycleTokenBytes;
using git_client::RemoteKind;
using git_client::RemoteOperationStatus;
using Kind = RemoteOperationStatus::Kind;

// Two different tokens, so that a query for the wrong operation can be told from one for the right
// operation.
const LifecycleTokenBytes kToken{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const LifecycleTokenBytes kOtherToken{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// A fetch that stays in flight until the test releases it: the remote's
// object store waits on a named pipe when the worker opens it. Nothing else
// may read the remote between start() and release().
struct GatedFetch {
    // Members are destroyed in reverse order, so the gate opens its pipe while the repositories
    // still exist.
    RemoteRepos repos;
    std::optional<ReadGate> gate;
    AppSide app;

    void start(std::optional<LifecycleTokenBytes> token = std::nullopt) {
        // Only a fetch with something to bring opens the remote's object store.
        repos.advance_remote("gated.txt", "more\n");
        // Placed after advance_remote, because that push uses the bare repository too and could
        // block on the pipe with nobody to release it.
        gate.emplace(repos.bare / "objects/info/alternates");
        auto started = git_client::start_remote(app.slot, repos.work.string(), RemoteKind::Fetch, std::nullopt, token,
                                                app.texts, app.status_message);
        // A failed assertion here leaves only start(), not the test that called it.
        ASSERT_TRUE(started) << started.error();
    }
    std::optional<RemoteOperationStatus> status(const LifecycleTokenBytes& token) {
        // Asks with the same slot, texts and status line that poll() uses, and counts reloads in
        // the same counter, so a reload from either path shows up in app.reloads.
        return git_client::remote_operation_status(app.slot, token, app.texts, app.status_message,
                                                   [this] { ++app.reloads; });
    }
};

TEST(RemoteWorker, PollingNeverWaitsForARunningFetch) {
    GatedFetch fetch;
    // 4 << 20 is 4,194,304 bytes, so the fetch has a sizeable file to bring besides the small one
    // from start().
    fetch.repos.advance_remote("big.bin", std::string(4 << 20, 'x'));
    // An old notice must be present for the check after start() to mean anything.
    fetch.app.status_message = "old notice";
    fetch.start();
    EXPECT_EQ(fetch.app.status_message, std::nullopt);  // starting clears the notice
    EXPECT_TRUE(git_client::needs_frames(fetch.app.slot));

    // The worker is blocked inside the fetch; if polling waited for it, the
    // test would hang here.
    for (int frame = 0; frame < 50; ++frame) fetch.app.poll();
    EXPECT_TRUE(fetch.app.slot.in_flight());
    EXPECT_FALSE(fetch.app.slot.pending);
    EXPECT_EQ(fetch.app.reloads, 0);
    // The fetch is still held at this point, so the one worker thread must exist; waiting covers
    // the time it needs to name itself.
    EXPECT_TRUE(await_remote_threads(1));

    fetch.gate->release();
    ASSERT_TRUE(fetch.app.await_result());
    EXPECT_FALSE(fetch.app.slot.in_flight());
    EXPECT_FALSE(git_client::needs_frames(fetch.app.slot));
    EXPECT_EQ(fetch.app.status_message, std::nullopt);
    // Fifty polls while running caused no reload, and the finished fetch causes exactly one.
    EXPECT_EQ(fetch.app.reloads, 1);
    EXPECT_EQ(test_support::git_line(fetch.repos.work, {"rev-parse", "refs/remotes/origin/main"}),
              test_support::git_line(fetch.repos.bare, {"rev-parse", "main"}));
}

TEST(RemoteWorker, OneOperationAtATime) {
    GatedFetch fetch;
    // A text that is not the default shows that the refusal is taken from texts and not from a
    // fixed string.
    fetch.app.texts.busy = "Bitte warten.";
    fetch.start();
    // Wait until the first worker has its name. Otherwise the count of 1 below could be read too
    // early and come out as 0.
    ASSERT_TRUE(await_remote_threads(1));

    auto second = git_client::start_remote(fetch.app.slot, fetch.repos.work.string(), RemoteKind::Push, std::nullopt,
                                           std::nullopt, fetch.app.texts, fetch.app.status_message);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Bitte warten.");
    // Still one thread: the refused push did not start a second worker.
    EXPECT_EQ(count_remote_threads(), 1);

    // Local operations ask the guard first and are refused.
    EXPECT_TRUE(git_client::remote_busy_guard(fetch.app.slot, fetch.app.texts, fetch.app.status_message));
    EXPECT_EQ(fetch.app.status_message, "Bitte warten.");

    fetch.gate->release();
    ASSERT_TRUE(fetch.app.await_result());
    // When the slot is free the guard returns false and must not touch the caller's status line,
    // hence the marker text.
    std::optional<std::string> untouched = "keep";
    EXPECT_FALSE(git_client::remote_busy_guard(fetch.app.slot, fetch.app.texts, untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST(RemoteWorker, LifecycleReportsRunningOnceThenTheResultOnce) {
    GatedFetch fetch;
    fetch.start(kToken);
    // A foreign token gets nothing, and asking with it does not use up the Running report that the
    // right token receives next.
    EXPECT_EQ(fetch.status(kOtherToken), std::nullopt);
    auto first = fetch.status(kToken);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Kind::Running);
    EXPECT_EQ(first->code, "git.remote");
    EXPECT_EQ(first->message, "Working with remote…");
    // Running was already reported, so there is nothing new to say until the operation ends.
    EXPECT_EQ(fetch.status(kToken), std::nullopt);

    fetch.gate->release();
    ASSERT_TRUE(fetch.app.await_result());
    // The collected-later result keeps the slot busy.
    EXPECT_TRUE(fetch.app.slot.in_flight());
    // Accepting a new operation now would lose the result that the holder of kToken has not
    // collected yet.
    EXPECT_FALSE(git_client::start_remote(fetch.app.slot, fetch.repos.work.string(), RemoteKind::Fetch, std::nullopt,
                                          std::nullopt, fetch.app.texts, fetch.app.status_message));
    // The reload happens when the result arrives, not when it is collected; the count is still 1
    // after the collection below.
    EXPECT_EQ(fetch.app.reloads, 1);

    auto done = fetch.status(kToken);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->kind, Kind::Succeeded);
    EXPECT_FALSE(fetch.app.slot.in_flight());
    EXPECT_EQ(fetch.status(kToken), std::nullopt);
    EXPECT_EQ(fetch.app.reloads, 1);
}

TEST(RemoteWorker, LifecycleFailureCarriesTheText) {
    RemoteRepos repos;
    AppSide app;
    // Without any remote the pull fails before the network is involved, so no gate is needed.
    test_support::git(repos.work, {"remote", "remove", "origin"});
    ASSERT_TRUE(git_client::start_remote(app.slot, repos.work.string(), RemoteKind::Pull, std::nullopt, kToken,
                                         app.texts, app.status_message));
    ASSERT_TRUE(app.await_result());
    auto result = git_client::remote_operation_status(app.slot, kToken, app.texts, app.status_message, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Kind::Failed);
    EXPECT_EQ(result->code, "git.remote_failed");
    EXPECT_EQ(result->message, "no remotes configured");
    // The failure goes to both places: the status line and the result for the token.
    EXPECT_EQ(app.status_message, "no remotes configured");
    EXPECT_EQ(git_client::remote_operation_status(app.slot, kToken, app.texts, app.status_message, {}), std::nullopt);
}

TEST(RemoteWorker, AWorkerThatDiesReportsWorkerStopped) {
    // Runs once without a token and once with one, because the two ways of finishing an operation
    // free the slot at different points.
    for (bool lifecycle : {false, true}) {
        SCOPED_TRACE(lifecycle);
        AppSide app;
        app.texts.worker_stopped = "Der Remote-Worker wurde unerwartet beendet.";
        std::optional<LifecycleTokenBytes> token;
        if (lifecycle) token = kToken;
        // Goes below start_remote to supply a job that throws. An exception that left a thread's
        // function would end the process, so reaching the checks below already shows that it was
        // caught.
        auto spawned = git_client::spawn_remote_worker(
            app.slot, []() -> git_client::RemoteOutcome { throw std::runtime_error("boom"); }, token,
            app.status_message);
        ASSERT_TRUE(spawned) << spawned.error();
        ASSERT_TRUE(app.await_result());
        EXPECT_EQ(app.status_message, "Der Remote-Worker wurde unerwartet beendet.");
        if (lifecycle) {
            auto result = git_client::remote_operation_status(app.slot, kToken, app.texts, app.status_message, {});
            ASSERT_TRUE(result);
            EXPECT_EQ(result->kind, Kind::Failed);
            EXPECT_EQ(result->message, "Der Remote-Worker wurde unerwartet beendet.");
        }
        // Freed by polling in the first round and by collecting the result in the second.
        EXPECT_FALSE(app.slot.in_flight());
    }
}

TEST(RemoteWorker, NeedsARealRepository) {
    AppSide app;
    auto started = git_client::start_remote(app.slot, std::nullopt, RemoteKind::Fetch, std::nullopt, std::nullopt,
                                            app.texts, app.status_message);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "remote operation requires a repository");
    EXPECT_FALSE(app.slot.in_flight());
    // The refusal comes before any thread is created.
    EXPECT_EQ(count_remote_threads(), 0);
}

}  // namespace
}  // namespace remote_test
