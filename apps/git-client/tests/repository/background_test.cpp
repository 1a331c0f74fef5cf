// The background job runner and the repository watcher, on real threads and a
// real repository.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>

#include "repository/latest_job.hpp"
#include "repository/repo_watcher.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// A gate a job waits at until the test opens it.
struct Gate {
    // Guards both flags. One condition variable serves both directions, so every change wakes all
    // waiters and each checks its own flag.
    std::mutex mutex;
    std::condition_variable cv;
    // Never set back, so once released the gate lets later callers straight through.
    bool open = false;
    bool entered = false;
    // Called by the job. It reports its arrival before it blocks, and the wait gives up the mutex,
    // which is what lets wait_entered() and release() get in.
    void pass() {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void wait_entered() {
        std::unique_lock lock(mutex);
        // The flag is checked before sleeping, so a job that arrived earlier is not missed.
        cv.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST(LatestJob, RequestsWhileRunningAreCoalescedAndOnlyTheNewestIsDelivered) {
    LatestJob<int> job("test-job");
    Gate gate;
    std::atomic<int> runs{0};
    std::atomic<bool> first_saw_cancel{false};
    job.request([&](const std::atomic<bool>& cancelled) {
        ++runs;
        gate.pass();
        // Read after the gate opens, by which time newer requests have been made, so the flag must
        // be set.
        first_saw_cancel = cancelled.load();
        return 1;
    });
    // The first job must be running before more requests come in; otherwise they could replace it
    // before it starts, and the run count would differ.
    gate.wait_entered();
    EXPECT_TRUE(job.busy());
    EXPECT_FALSE(job.poll().has_value()) << "nothing before the job ends";
    job.request([&](const std::atomic<bool>&) { ++runs; return 2; });
    // Takes the place of the waiting request that would return 2.
    job.request([&](const std::atomic<bool>&) { ++runs; return 3; });
    gate.release();
    // The first job's 1 is dropped because newer requests exist, and 2 was never computed, so 3 is
    // the one result delivered.
    EXPECT_EQ(job.wait(), std::optional<int>(3));
    EXPECT_TRUE(first_saw_cancel) << "the superseded job was told to stop";
    // One run for the first job and one for the last.
    EXPECT_EQ(runs.load(), 2) << "the request in the middle never ran";
    EXPECT_FALSE(job.busy());
    EXPECT_FALSE(job.poll().has_value());
}

TEST(LatestJob, PollDeliversOnceAndAThrowingJobDeliversNothing) {
    LatestJob<std::string> job("test-job");
    std::promise<void> finished;
    // Set before the request, so a job that ends at once is still reported. A promise can be
    // fulfilled only once, so this job object must not finish a second request.
    job.on_finished([&] { finished.set_value(); });
    job.request([](const std::atomic<bool>&) { return std::string("done"); });
    // Waits for the end of the job, so the single poll below does not depend on timing.
    finished.get_future().wait();
    EXPECT_EQ(job.poll(), std::optional<std::string>("done"));
    EXPECT_FALSE(job.poll().has_value());

    LatestJob<int> failing("test-job");
    failing.request([](const std::atomic<bool>&) -> int { throw std::runtime_error("broken"); });
    // The exception stays with the job: wait() returns without a value instead of throwing or
    // hanging.
    EXPECT_FALSE(failing.wait().has_value());
    EXPECT_FALSE(failing.busy());
}

TEST(LatestJob, DestroyingWhileRunningCancelsAndJoins) {
    std::atomic<bool> saw_cancel{false};
    {
        // The inner scope makes the destructor run while the job is still looping; saw_cancel
        // lives outside it so that it can be read afterwards.
        LatestJob<int> job("test-job");
        std::promise<void> started;
        job.request([&](const std::atomic<bool>& cancelled) {
            started.set_value();
            while (!cancelled) std::this_thread::yield();
            // Reached only once the cancel flag is seen. The check after the scope can rely on it
            // because the destructor waits for the job to end.
            saw_cancel = true;
            return 0;
        });
        // Without this the object could be destroyed before the job had begun, and there would be
        // nothing to cancel.
        started.get_future().wait();
    }
    EXPECT_TRUE(saw_cancel);
}

// Counts notifications and lets the test wait for the next one.
struct Notifications {
    // Guards the count and the last changes, which the watcher's callback writes while the test
    // waits or reads.
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    // Overwritten by each notification, not merged, so paths from an earlier one are gone once the
    // next arrives.
    WatchedChanges last;
    // The callback keeps a pointer to this object, so it must outlive the watcher. The tests
    // declare it before the watcher, which destroys it afterwards.
    RepoWatcher::Notify callback() {
        return [this](const WatchedChanges& changes) {
            std::lock_guard lock(mutex);
            ++count;
            last = changes;
            cv.notify_all();
        };
    }
    // True when a notification past `seen` arrives within the time limit.
    bool wait_past(int seen) {
        // `seen` is a count taken before the change is made. If it was 3 and a notification came
        // in before this call, the count is already 4 and the wait returns at once.
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return count > seen; });
    }
    int current() {
        std::lock_guard lock(mutex);
        return count;
    }
    WatchedChanges latest() {
        std::lock_guard lock(mutex);
        return last;
    }
};

// Waits until the watcher has left its starting state, so that changes made next are not missed.
// Returns true for whatever state follows, which is why a test that needs full coverage checks for
// it separately; false after ten seconds.
bool wait_for_coverage(const RepoWatcher& watcher) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (watcher.coverage() == RepoWatcher::Coverage::Starting) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(RepoWatcher, NoticesWorkTreeEditsNewFoldersAndCommitsButNotIgnoredFolders) {
    TempDir dir;
    git_init(dir.path());
    // Written before the watcher starts, so build and build/deep are ignored from the beginning.
    write_file(dir.path() / ".gitignore", "build/\n");
    fs::create_directories(dir.path() / "build" / "deep");
    fs::create_directories(dir.path() / "src");
    commit_file(dir.path(), "src/a.txt", "one\n", "first");

    Notifications seen;
    auto watcher = RepoWatcher::start(dir.path().string(), seen.callback(), std::chrono::milliseconds(20));
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE(wait_for_coverage(**watcher));
    EXPECT_EQ((*watcher)->coverage(), RepoWatcher::Coverage::Full);

    // An edit in a subfolder.
    int before = seen.current();
    write_file(dir.path() / "src" / "a.txt", "two\n");
    EXPECT_TRUE(seen.wait_past(before)) << "edit";
    // Only the working tree changed: the path is named for a limited re-read.
    EXPECT_FALSE(seen.latest().everything);
    // The whole set is compared: one path, relative to the top, and nothing else.
    EXPECT_EQ(seen.latest().paths, std::set<std::string>{"src/a.txt"});

    // A folder made after the watcher started is watched too.
    before = seen.current();
    fs::create_directories(dir.path() / "src" / "new");
    // The file is written only after the folder's own notification, so that the next one can be
    // put down to the file.
    ASSERT_TRUE(seen.wait_past(before)) << "new folder";
    before = seen.current();
    write_file(dir.path() / "src" / "new" / "b.txt", "b\n");
    EXPECT_TRUE(seen.wait_past(before)) << "file in the new folder";
    // Looks for the one path and allows others beside it.
    EXPECT_EQ(seen.latest().paths.count("src/new/b.txt"), 1u);

    // A commit made in a terminal changes the repository's own files.
    before = seen.current();
    // -a commits the edit to src/a.txt; the new b.txt is untracked and stays out.
    git(dir.path(), {"commit", "-qam", "second"});
    EXPECT_TRUE(seen.wait_past(before)) << "commit";
    EXPECT_TRUE(seen.latest().everything) << "the index and refs changed";

    // The ignored folder and the repository's objects are not watched: src, src/new,
    // the top, .git and the refs folders only.
    const std::size_t watches = (*watcher)->watch_count();
    // The number of refs folders is left open, so the count gets bounds. The top, .git, src and
    // src/new make four, and at least one refs folder makes five; the upper bound keeps the
    // watcher from covering the whole tree unnoticed.
    EXPECT_LT(watches, 12u);
    EXPECT_GE(watches, 5u);
}

TEST(RepoWatcher, FoldersAnIgnoreRuleNoLongerIgnoresAreWatchedFromThen) {
    struct Case {
        const char* name;
        fs::path rules;  // relative to the top; holds "out/" at first, ignoring `folder`
        fs::path folder;
        // The rules are core.excludesFile, and unsetting it un-ignores; else the rules are emptied.
        bool configured = false;
    };
    const std::vector<Case> cases = {
        {"the top's .gitignore", ".gitignore", "out"},
        {"a folder's .gitignore", "src/.gitignore", "src/out"},
        {"the repository's info/exclude", ".git/info/exclude", "out"},
        {"core.excludesFile unset", ".git/excludes", "out", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        git_init(dir.path());
        commit_file(dir.path(), "src/a.txt", "a\n", "first");
        write_file(dir.path() / c.rules, "out/\n");
        if (c.configured) git(dir.path(), {"config", "core.excludesFile", (dir.path() / c.rules).string()});
        // Creates the ignored folder before the watcher starts, so the test is about a folder that
        // was skipped, not a new one.
        write_file(dir.path() / c.folder / "old.o", "o\n");
        // Makes sure that the rule works: git must list nothing in the folder, or the later check
        // would prove nothing.
        ASSERT_EQ(git(dir.path(), {"status", "--porcelain", "-uall", "--", c.folder.string()}), "") << c.name;

        Notifications seen;
        auto watcher = RepoWatcher::start(dir.path().string(), seen.callback(), std::chrono::milliseconds(20));
        ASSERT_TRUE(watcher) << watcher.error();
        ASSERT_TRUE(wait_for_coverage(**watcher));

        int before = seen.current();
        if (c.configured) {
            // Changes only the repository's configuration; the rules file keeps its content but no
            // longer applies.
            git(dir.path(), {"config", "--unset", "core.excludesFile"});
        } else {
            write_file(dir.path() / c.rules, "# nothing ignored\n");
        }
        ASSERT_TRUE(seen.wait_past(before)) << c.name << ": the rules' edit";
        // A change of rules can alter the status of files anywhere, so no single path would be
        // enough.
        EXPECT_TRUE(seen.latest().everything) << c.name;

        // git now lists what is written there; the watcher must say so.
        before = seen.current();
        write_file(dir.path() / c.folder / "new.o", "n\n");
        ASSERT_TRUE(seen.wait_past(before)) << c.name << ": a file in the folder no longer ignored";
        const std::string written = (c.folder / "new.o").string();
        // Naming exactly this file shows that the folder itself is now watched.
        EXPECT_EQ(seen.latest().paths, std::set<std::string>{written}) << c.name;
        EXPECT_NE(git(dir.path(), {"status", "--porcelain", "-uall"}).find("?? " + written), std::string::npos)
            << c.name;
    }
}

TEST(RepoWatcher, ChangesInsideANestedRepositorysOwnFilesAreNoticed) {
    // Each changes what `git status` says of the nested folder while none of
    // the working tree's files changes.
    struct Case {
        const char* name;
        std::function<void(const fs::path& top)> change;
    };
    const std::vector<Case> cases = {
        {"a commit in a submodule", [](const fs::path& top) { git(top / "sub", {"commit", "-qam", "s2"}); }},
        {"a repository made in a folder with files", [](const fs::path& top) { git(top / "plain", {"init", "-q"}); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path top = dir.path() / "top", source = dir.path() / "source";
        git_init(source);
        commit_file(source, "f.txt", "f\n", "s1");
        git_init(top);
        commit_file(top, "a.txt", "a\n", "first");
        // Git can refuse to clone a submodule over the file protocol by default, so it is allowed
        // for this one command.
        git(top, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
        git(top, {"commit", "-qm", "submodule"});
        // Leaves an edit in the submodule, so that the later commit there has something to record
        // without touching a file of the work tree.
        write_file(top / "sub" / "f.txt", "edited\n");
        write_file(top / "plain" / "p.txt", "p\n");
        // A plain git status may rewrite the index to refresh it. That would be a change inside
        // the watched repository and could cause the very notification the test waits for.
        const std::vector<std::string> status = {"--no-optional-locks", "status", "--porcelain=v2", "-uall"};
        const std::string before_status = git(top, status);

        Notifications seen;
        auto watcher = RepoWatcher::start(top.string(), seen.callback(), std::chrono::milliseconds(20));
        ASSERT_TRUE(watcher) << watcher.error();
        ASSERT_TRUE(wait_for_coverage(**watcher));
        const int before = seen.current();
        c.change(top);
        // Confirms that the change shows in git's status, so a notification is really due.
        ASSERT_NE(git(top, status), before_status) << c.name << ": git lists it differently";
        ASSERT_TRUE(seen.wait_past(before)) << c.name;
        const WatchedChanges changes = seen.latest();
        // Either a full re-read or the path `plain` will do. The path can only fit the second
        // case; the submodule's commit needs the full re-read.
        EXPECT_TRUE(changes.everything || changes.paths.count("plain") == 1) << c.name;
    }
}

TEST(RepoWatcher, AStashDeletedFromItsReflogAloneIsNoticed) {
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "a.txt", "a\n", "first");
    // Each stash puts a.txt back to its committed content, so the next write is a change again.
    // The result is three entries, with "three" at stash@{0} and "one" at stash@{2}.
    for (const char* text : {"one\n", "two\n", "three\n"}) {
        write_file(dir.path() / "a.txt", text);
        git(dir.path(), {"stash", "-q"});
    }
    const std::string ref_before = git_line(dir.path(), {"rev-parse", "refs/stash"});
    Notifications seen;
    auto watcher = RepoWatcher::start(dir.path().string(), seen.callback(), std::chrono::milliseconds(20));
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE(wait_for_coverage(**watcher));
    const int before = seen.current();
    // Removes the middle entry, "two". refs/stash points at the newest one and does not move, so a
    // watcher that looked only at the reference would miss this.
    git(dir.path(), {"reflog", "delete", "refs/stash@{1}"});
    ASSERT_EQ(git_line(dir.path(), {"rev-parse", "refs/stash"}), ref_before) << "refs/stash itself stays";
    // Two entries remain, numbered afresh from 0.
    ASSERT_EQ(git(dir.path(), {"stash", "list", "--format=%gd"}), "stash@{0}\nstash@{1}\n");
    EXPECT_TRUE(seen.wait_past(before));
    EXPECT_TRUE(seen.latest().everything);
}

TEST(RepoWatcher, StartFailsClearlyOutsideARepository) {
    TempDir dir;
    // The callback does nothing, as the start itself is expected to fail.
    auto watcher = RepoWatcher::start(dir.path().string(), [](const WatchedChanges&) {});
    ASSERT_FALSE(watcher);
    EXPECT_NE(watcher.error().find("no git repository"), std::string::npos) << watcher.error();
}

}  // namespace
