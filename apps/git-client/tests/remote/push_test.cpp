/*
 * Drives pushes through run_remote, the way the application does, and checks the outcome with git
 * itself. The usual path is to build a fresh set of repositories, commit in the working clone,
 * push, and read refs/heads/main of the bare repository. A successful push yields no text; a
 * failed one yields the status line text, which the tests compare in whole or by its start. Where
 * a push must fail, the remote's branch is read as well, because an error text alone would not
 * show that nothing was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "remote/remote_fixture.hpp"

namespace remote_test {
namespace {

using git_client::RemoteKind;
using test_support::commit_file;
using test_support::git;
using test_support::git_line;
using test_support::git_result;

TEST(Push, CurrentBranchLandsInTheBareRemote) {
    RemoteRepos repos;
    const std::string id = commit_file(repos.work, "b.txt", "b\n", "work");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Push), std::nullopt);
    EXPECT_EQ(git_line(repos.bare, {"rev-parse", "refs/heads/main"}), id);

    // A new branch goes to the same name; no upstream is configured for it.
    git(repos.work, {"checkout", "-q", "-b", "feature/x"});
    const std::string feature = commit_file(repos.work, "c.txt", "c\n", "feature");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Push, "origin"), std::nullopt);
    EXPECT_EQ(git_line(repos.bare, {"rev-parse", "refs/heads/feature/x"}), feature);
    // git config exits non-zero for a key that is not set, so this shows that the push left no
    // upstream behind.
    EXPECT_NE(git_result(repos.work, {"config", "branch.feature/x.remote"}).exit_code, 0);
}

// The push goes where `git remote get-url --push` says, and nowhere else.
TEST(Push, GoesWhereGitWouldPush) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> config;  // `git` arguments run in the working clone
    };
    // Git splits the second key into `url.`, the base `../pushed.git` and `.pushInsteadOf`. A push
    // URL that starts with the configured value gets that part replaced by the base. The value has
    // to be the origin URL, which is known only once the clone exists, so the loop below fills it
    // in.
    const Case cases[] = {
        {"push URL", {{"remote", "set-url", "--push", "origin", "../pushed.git"}}},
        {"pushInsteadOf", {{"config", "url.../pushed.git.pushInsteadOf", "PLACEHOLDER"}}},
        {"relative path, from the work tree", {{"remote", "set-url", "origin", "../remote.git"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteRepos repos;
        // Cloning the bare repository gives both candidates the same main, so the one id in
        // `before` serves to check whichever of them must stay untouched.
        git(repos.dir.path(), {"clone", "-q", "--bare", repos.bare.string(), (repos.dir / "pushed.git").string()});
        const std::string before = git_line(repos.bare, {"rev-parse", "refs/heads/main"});
        // Taken by value: the table is const, and the placeholder is replaced in the copy.
        for (auto args : c.config) {
            for (auto& arg : args)
                if (arg == "PLACEHOLDER") arg = git_line(repos.work, {"remote", "get-url", "origin"});
            git(repos.work, args);
        }
        // Asked after the configuration is in place, so git's own answer decides the target. A
        // relative answer such as `../pushed.git` counts from the work tree: work/../pushed.git is
        // pushed.git next to the clone.
        const std::filesystem::path target =
            repos.work / git_line(repos.work, {"remote", "get-url", "--push", "origin"});
        const std::string id = commit_file(repos.work, "b.txt", "b\n", "work");

        EXPECT_EQ(run_remote(repos.work, RemoteKind::Push), std::nullopt);
        EXPECT_EQ(git_line(target, {"rev-parse", "refs/heads/main"}), id);
        for (const auto& repo : {repos.bare, repos.dir / "pushed.git"}) {
            // Compares the directories themselves, since the target's path contains `..` and would
            // not match as text.
            if (std::filesystem::equivalent(repo, target)) continue;
            EXPECT_EQ(git_line(repo, {"rev-parse", "refs/heads/main"}), before) << repo;
        }
    }
}

// Pushing to a local path cannot run the other repository's receive hooks,
// so such a push is refused, whichever way the path is written, before
// anything is written there.
TEST(Push, LocalRemoteWithReceiveHooksIsRefused) {
    struct Case {
        const char* hook;
        bool file_url;
    };
    for (const Case& c : {Case{"pre-receive", false}, Case{"post-receive", true}, Case{"update", false}}) {
        SCOPED_TRACE(c.hook);
        RemoteRepos repos;
        const auto hook = repos.bare / "hooks" / c.hook;
        // Git sets GIT_DIR for these hooks, so the marker file `ran` lands in the bare repository.
        test_support::write_file(hook, "#!/bin/sh\ntouch \"$GIT_DIR/ran\"\n");
        // Git skips a hook file that is not executable.
        std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
        if (c.file_url) git(repos.work, {"remote", "set-url", "origin", "file://" + repos.bare.string()});
        const std::string before = git_line(repos.bare, {"rev-parse", "refs/heads/main"});
        commit_file(repos.work, "b.txt", "b\n", "work");

        EXPECT_EQ(run_remote(repos.work, RemoteKind::Push),
                  "git push origin main: the repository at " + repos.bare.string() + " has a " + c.hook +
                      " hook, which a push to a local path cannot run; push to it over SSH or HTTP, or with git");
        EXPECT_EQ(git_line(repos.bare, {"rev-parse", "refs/heads/main"}), before);
        // The remote-tracking branch must stay as well, or the clone would claim a push that never
        // happened.
        EXPECT_EQ(git_line(repos.work, {"rev-parse", "refs/remotes/origin/main"}), before);
        // git runs the hook on the same push.
        EXPECT_EQ(git_result(repos.work, {"push", "-q", "origin", "main"}).exit_code, 0);
        // The marker shows that the hook is one git really runs, so the refusal above was not
        // about a dead file.
        EXPECT_TRUE(std::filesystem::exists(repos.bare / "ran"));
    }
}

TEST(Push, DetachedHeadFailsBeforeContactingAnyRemote) {
    RemoteRepos repos;
    // A remote that would fail differently if it were contacted.
    git(repos.work, {"remote", "set-url", "origin", (repos.dir / "gone.git").string()});
    git(repos.work, {"checkout", "-q", "--detach"});
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Push), "not on a branch — cannot push");
    // Without any origin a lookup of the remote would fail too, so the same text shows that the
    // branch is checked first.
    git(repos.work, {"remote", "remove", "origin"});
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Push), "not on a branch — cannot push");
}

TEST(Push, UnbornHeadHasNothingToPush) {
    // RemoteRepos already has a commit on main, so a bare git_init is used to get a HEAD without
    // one.
    test_support::TempDir dir;
    test_support::git_init(dir / "fresh");
    auto text = run_remote(dir / "fresh", RemoteKind::Push);
    ASSERT_TRUE(text);
    // rfind with position 0 can match only at the very start, which makes this a prefix test; the
    // text after the prefix is left open.
    EXPECT_EQ(text->rfind("no HEAD to push: ", 0), 0u) << *text;
}

TEST(Push, NeverOverwritesWorkOnTheRemote) {
    RemoteRepos repos;
    // The other clone pushes first, so the remote's main and the local main each hold a commit
    // that the other lacks.
    const std::string theirs = repos.advance_remote("theirs.txt", "theirs\n");
    commit_file(repos.work, "mine.txt", "mine\n", "local work");
    auto text = run_remote(repos.work, RemoteKind::Push);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("git push origin main: ", 0), 0u) << *text;
    EXPECT_NE(text->find("code=NotFastForward (-11)"), std::string::npos) << *text;
    EXPECT_EQ(git_line(repos.bare, {"rev-parse", "refs/heads/main"}), theirs);
}

TEST(Push, RejectedReferenceReportsTheRemoteStatus) {
    RemoteRepos repos;
    const std::string before = git_line(repos.bare, {"rev-parse", "refs/heads/main"});
    commit_file(repos.work, "b.txt", "b\n", "work");
    // A held reference lock makes the remote refuse the update.
    test_support::write_file(repos.bare / "refs/heads/main.lock", "");
    auto text = run_remote(repos.work, RemoteKind::Push);
    ASSERT_TRUE(text);
    // The reference name in the prefix tells a refusal of this one reference from a push that
    // failed as a whole.
    EXPECT_EQ(text->rfind("git push origin main: remote rejected refs/heads/main: ", 0), 0u) << *text;
    std::filesystem::remove(repos.bare / "refs/heads/main.lock");
    EXPECT_EQ(git_line(repos.bare, {"rev-parse", "refs/heads/main"}), before);
}

// Installs a shell hook in a repository with a work tree; the path goes through .git, so it does
// not fit a bare one. The execute permission is required, as git ignores the hook without it.
void install_hook(const std::filesystem::path& repo, const std::string& name, const std::string& body) {
    const auto path = repo / ".git/hooks" / name;
    test_support::write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(Push, PrePushHookLearnsTheRemoteAndTheReferences) {
    RemoteRepos repos;
    const std::string before = git_line(repos.bare, {"rev-parse", "refs/heads/main"});
    const std::string id = commit_file(repos.work, "b.txt", "b\n", "work");
    // Git gives the hook the remote's name and URL as arguments and the references on standard
    // input. The hook runs at the top of the work tree, so `../` is the directory that holds all
    // the repositories. The first redirection starts the file afresh and the second appends to it.
    install_hook(repos.work, "pre-push", "echo \"$1 $2\" > ../pre-push-seen\ncat >> ../pre-push-seen\n");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Push), std::nullopt);
    EXPECT_EQ(git_line(repos.bare, {"rev-parse", "refs/heads/main"}), id);
    const std::string url = git_line(repos.work, {"remote", "get-url", "--push", "origin"});
    // Each reference line reads local name, local id, remote name, remote id. The last id is the
    // remote's value from before the push, hence `before` even though main has moved by now.
    EXPECT_EQ(test_support::read_file(repos.dir / "pre-push-seen"),
              "origin " + url + "\nrefs/heads/main " + id + " refs/heads/main " + before + "\n");
}

TEST(Push, RefusingPrePushHookStopsThePushAndIsQuoted) {
    RemoteRepos repos;
    const std::string before = git_line(repos.bare, {"rev-parse", "refs/heads/main"});
    commit_file(repos.work, "b.txt", "b\n", "work");
    install_hook(repos.work, "pre-push", "echo 'tests failed: 3 of 120' >&2\nexit 1\n");
    auto text = run_remote(repos.work, RemoteKind::Push);
    ASSERT_TRUE(text);
    // The hook's standard error is quoted after the exit status; only the start is compared, so
    // more text may follow.
    EXPECT_EQ(text->rfind("git push origin main: the pre-push hook failed (exit status 1):\ntests failed: 3 of 120", 0), 0u)
        << *text;
    EXPECT_EQ(git_line(repos.bare, {"rev-parse", "refs/heads/main"}), before);
}

}  // namespace
}  // namespace remote_test
