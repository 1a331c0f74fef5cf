#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "remote/remote_fixture.hpp"
#include "remote/remote_operations.hpp"

namespace remote_test {
namespace {

namespace fs = std::filesystem;
using git_client::RemoteKind;
using test_support::commit_file;
using test_support::git;
using test_support::git_result;
using test_support::git_line;

TEST(Fetch, BringsTheRemoteBranchIntoTheTrackingReference) {
    RemoteRepos repos;
    const std::string id = repos.advance_remote("a.txt", "a\n");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch), std::nullopt);
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "refs/remotes/origin/main"}), id);
    // Fetch leaves the local branch alone.
    EXPECT_NE(git_line(repos.work, {"rev-parse", "main"}), id);
}

// As git does, a relative path is taken from the top of the work tree, not
// from the current directory of the process.
TEST(Fetch, RelativePathIsTakenFromTheWorkTree) {
    RemoteRepos repos;
    git(repos.work, {"remote", "set-url", "origin", "../remote.git"});
    const std::string id = repos.advance_remote("a.txt", "a\n");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch), std::nullopt);
    EXPECT_EQ(git_line(repos.work, {"rev-parse", "refs/remotes/origin/main"}), id);
}

// With a refspec into refs/heads/, a fetch that would move a branch checked
// out in a work tree is refused whole, as git refuses it; any other branch
// moves.
TEST(Fetch, NeverMovesACheckedOutBranch) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> setup;  // `git` arguments in the working clone
        bool refused;
    };
    const Case cases[] = {
        {"checked out here", {}, true},
        {"checked out in another work tree",
         {{"checkout", "-q", "--detach"}, {"worktree", "add", "-q", "../linked", "main"}},
         true},
        {"not checked out anywhere", {{"checkout", "-q", "--detach"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteRepos repos;
        git(repos.work, {"config", "--add", "remote.origin.fetch", "+refs/heads/*:refs/heads/*"});
        for (const auto& args : c.setup) git(repos.work, args);
        const std::string before = git(repos.work, {"for-each-ref"});
        const std::string id = repos.advance_remote("a.txt", "a\n");

        const auto text = run_remote(repos.work, RemoteKind::Fetch);
        if (c.refused) {
            EXPECT_EQ(text, "git fetch origin: refusing to fetch into branch refs/heads/main, which is checked out");
            EXPECT_EQ(git(repos.work, {"for-each-ref"}), before);
            EXPECT_EQ(git(repos.work, {"status", "--porcelain"}), "");
        } else {
            EXPECT_EQ(text, std::nullopt);
            EXPECT_EQ(git_line(repos.work, {"rev-parse", "main"}), id);
        }
        EXPECT_EQ(git_result(repos.work, {"fetch", "-q"}).exit_code != 0, c.refused);
    }
}

// A remote branch renamed onto the path of a deleted one (a -> a/b): with
// pruning on, the stale a goes first and a/b arrives; without, the fetch fails
// on the clash. Either way the result is git's.
TEST(Fetch, PrunesBeforeWritingNewReferences) {
    const std::vector<std::vector<std::string>> configs[] = {
        {{"fetch.prune", "true"}},
        {{"remote.origin.prune", "true"}},
        {{"fetch.prune", "true"}, {"remote.origin.prune", "false"}},
        {},
    };
    for (const auto& config : configs) {
        RemoteRepos repos;
        SCOPED_TRACE(config.empty() ? "no pruning" : config.back()[0] + "=" + config.back()[1]);
        git(repos.other, {"push", "-q", "origin", "main:a"});
        git(repos.work, {"fetch", "-q"});
        git(repos.other, {"push", "-q", "origin", ":a", "main:a/b"});
        for (const auto& pair : config) git(repos.work, {"config", pair[0], pair[1]});
        const fs::path by_git = repos.dir / "by-git";
        fs::copy(repos.work, by_git, fs::copy_options::recursive);
        const bool git_fetches = git_result(by_git, {"fetch", "-q"}).exit_code == 0;

        const auto text = run_remote(repos.work, RemoteKind::Fetch);
        EXPECT_EQ(!text, git_fetches) << text.value_or("");
        EXPECT_EQ(git(repos.work, {"for-each-ref", "refs/remotes"}), git(by_git, {"for-each-ref", "refs/remotes"}));
    }
}

// A refspec without '+' takes only fast-forwards, and a tag that exists is
// never moved unless forced: after the remote rewrote main and moved tag v1,
// the fetch writes what git writes and fails where git fails, leaving the
// refused references and their logs as they were.
TEST(Fetch, UnforcedUpdatesFollowGit) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> config;
        std::optional<std::string> refused;
    };
    const Case cases[] = {
        {"forced branch refspec, tag following", {}, std::nullopt},
        {"unforced branch refspec",
         {{"remote.origin.fetch", "refs/heads/*:refs/remotes/origin/*"}},
         "git fetch origin: rejected refs/remotes/origin/main: non-fast-forward"},
        {"all tags", {{"remote.origin.tagOpt", "--tags"}},
         "git fetch origin: rejected refs/tags/v1: would clobber existing tag"},
        {"forced tag refspec",
         {{"remote.origin.tagOpt", "--tags"}, {"--add", "remote.origin.fetch", "+refs/tags/*:refs/tags/*"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteRepos repos;
        git(repos.other, {"tag", "v1"});
        git(repos.other, {"push", "-q", "origin", "v1"});
        git(repos.work, {"fetch", "-q"});
        git(repos.other, {"commit", "-q", "--amend", "-m", "rewritten"});
        git(repos.other, {"tag", "-f", "v1"});
        git(repos.other, {"push", "-q", "-f", "origin", "main", "v1"});
        for (auto args : c.config) {
            args.insert(args.begin(), "config");
            git(repos.work, args);
        }
        const std::string log_before =
            git(repos.work, {"reflog", "show", "--format=%H %gs", "refs/remotes/origin/main"});
        const fs::path by_git = repos.dir / "by-git";
        fs::copy(repos.work, by_git, fs::copy_options::recursive);
        const bool git_fetches = git_result(by_git, {"fetch", "-q"}).exit_code == 0;

        EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch), c.refused);
        EXPECT_EQ(git_fetches, !c.refused);
        EXPECT_EQ(git(repos.work, {"for-each-ref"}), git(by_git, {"for-each-ref"}));
        if (c.refused && c.refused->find("origin/main") != std::string::npos) {
            EXPECT_EQ(git(repos.work, {"reflog", "show", "--format=%H %gs", "refs/remotes/origin/main"}), log_before);
        }
    }
}

// From a local path, as over the network, tag following takes the tags on
// the history fetched or already here, not every tag the remote has.
TEST(Fetch, TagFollowingFromALocalPathMatchesGit) {
    RemoteRepos repos;
    git(repos.other, {"tag", "-a", "-m", "old", "already-here"});
    git(repos.other, {"checkout", "-q", "-b", "feature"});
    commit_file(repos.other, "f.txt", "f\n", "feature");
    git(repos.other, {"tag", "-a", "-m", "on feature", "v1"});
    git(repos.other, {"tag", "light"});
    git(repos.other, {"checkout", "-q", "--detach"});
    commit_file(repos.other, "u.txt", "u\n", "on no branch");
    git(repos.other, {"tag", "-a", "-m", "off every branch", "stray"});
    git(repos.other, {"tag", "stray-light"});
    git(repos.other, {"push", "-q", "origin", "feature", "--tags"});
    const fs::path by_git = repos.dir / "by-git";
    fs::copy(repos.work, by_git, fs::copy_options::recursive);
    git(by_git, {"fetch", "-q"});

    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch), std::nullopt);
    EXPECT_EQ(git(repos.work, {"for-each-ref", "--format=%(refname)", "refs/tags"}),
              "refs/tags/already-here\nrefs/tags/light\nrefs/tags/v1\n");
    EXPECT_EQ(git(repos.work, {"for-each-ref"}), git(by_git, {"for-each-ref"}));
}

TEST(Fetch, ChoosesOriginThenTheFirstRemote) {
    RemoteRepos repos;
    // "upstream" points nowhere: using it would fail.
    git(repos.work, {"remote", "add", "upstream", (repos.dir / "missing.git").string()});
    auto used = git_client::fetch(repos.work.string(), std::nullopt);
    ASSERT_TRUE(used) << used.error().render();
    EXPECT_EQ(*used, "origin");

    git(repos.work, {"remote", "remove", "origin"});
    // With origin gone, "mirror" comes before "zzz" both in the order they were added and by name.
    // Both now point at the real repository, so only the returned name tells which one was used.
    git(repos.work, {"remote", "rename", "upstream", "mirror"});
    git(repos.work, {"remote", "add", "zzz", repos.bare.string()});
    git(repos.work, {"remote", "set-url", "mirror", repos.bare.string()});
    used = git_client::fetch(repos.work.string(), std::nullopt);
    ASSERT_TRUE(used) << used.error().render();
    EXPECT_EQ(*used, "mirror");
}

// A name that was asked for is never replaced by another remote, even though origin exists at this
// point.
TEST(Fetch, RemoteChoiceFailures) {
    RemoteRepos repos;
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch, "nope"), "no remote named nope");
    git(repos.work, {"remote", "remove", "origin"});
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Fetch), "no remotes configured");
    EXPECT_EQ(run_remote(repos.work, RemoteKind::Push), "no remotes configured");
}

TEST(Fetch, TransportFailureNamesTheRemoteAndLibgit2Error) {
    RemoteRepos repos;
    git(repos.work, {"remote", "set-url", "origin", (repos.dir / "gone.git").string()});
    auto text = run_remote(repos.work, RemoteKind::Fetch);
    ASSERT_TRUE(text);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text->rfind("git fetch origin: ", 0), 0u) << *text;
    EXPECT_NE(text->find("; class="), std::string::npos) << *text;
}

TEST(Fetch, OutsideARepositoryReportsTheOpenFailure) {
    test_support::TempDir empty;
    auto text = run_remote(empty.path(), RemoteKind::Fetch);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("no git repository at or above " + empty.str() + ": ", 0), 0u) << *text;
}

}  // namespace
}  // namespace remote_test
