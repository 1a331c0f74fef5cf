// Branches & Remotes on a real repository: deleting unmerged work and dropping
// a stash ask twice, popping a stash restores the work, passwords in remote
// URLs never show, and names survive narrow windows. Checked with git.
#include <gtest/gtest.h>

#include <string>

#include "repository/url_secrets.hpp"
#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "views/branches_view.hpp"

using namespace views_test;
using test_support::git;
using test_support::git_line;

namespace {

// main (HEAD); "merged" at an older commit of main; "unmerged" with a commit of
// its own; "tracked" with a commit of its own that its upstream also has.
struct SafetyRepo {
    test_support::TempDir root{"gc-branch-safety"};
    std::filesystem::path work = root / "work";

    SafetyRepo() {
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        test_support::commit_file(work, "a.txt", "one\n", "first");
        git(work, {"branch", "merged"});
        test_support::commit_file(work, "a.txt", "two\n", "second");
        git(work, {"checkout", "-q", "-b", "unmerged"});
        test_support::commit_file(work, "b.txt", "only here\n", "unmerged work");
        git(work, {"checkout", "-q", "-b", "tracked", "main"});
        test_support::commit_file(work, "c.txt", "pushed\n", "pushed work");
        git(root.path(), {"clone", "--bare", "-q", work.string(), (root / "origin.git").string()});
        git(work, {"remote", "add", "origin", (root / "origin.git").string()});
        git(work, {"fetch", "-q", "origin"});
        git(work, {"branch", "--set-upstream-to=origin/tracked", "tracked"});
        git(work, {"checkout", "-q", "main"});
    }

    bool has_branch(const std::string& name) {
        return !git_line(work, {"branch", "--list", name}).empty();
    }

    std::unique_ptr<Screenful> open(double width = 1280) {
        auto s = open_real(work, width, 800);
        EXPECT_TRUE(s->activate("git.screen.branches"));
        return s;
    }
};

TEST(BranchSafety, MergedBranchGoesOnOnePressUnmergedWorkAsksTwice) {
    SafetyRepo repo;
    auto s = repo.open();

    // Reachable from HEAD: one press.
    ASSERT_TRUE(s->activate("git.branch.delete:merged"));
    EXPECT_FALSE(repo.has_branch("merged"));

    // Reachable from its upstream only: one press too.
    ASSERT_TRUE(s->activate("git.branch.delete:tracked"));
    EXPECT_FALSE(repo.has_branch("tracked"));

    // Unmerged: the first press arms and says so.
    ASSERT_TRUE(s->activate("git.branch.delete:unmerged"));
    EXPECT_TRUE(repo.has_branch("unmerged"));
    EXPECT_EQ(s->node("git.branch.delete:unmerged")->label, "Delete unmerged unmerged? Press again to delete");

    // Any other press disarms: a press on the HEAD label, then the next press only arms again.
    s->harness->click(20.0, s->rect("git.remote.fetch").center().y);
    s->harness->frame();
    EXPECT_EQ(s->node("git.branch.delete:unmerged")->label, "Delete unmerged");
    ASSERT_TRUE(s->activate("git.branch.delete:unmerged"));
    EXPECT_TRUE(repo.has_branch("unmerged"));

    // The second press on the armed control deletes.
    ASSERT_TRUE(s->activate("git.branch.delete:unmerged"));
    EXPECT_FALSE(repo.has_branch("unmerged"));
    EXPECT_FALSE(s->app->status_message.has_value());
    EXPECT_FALSE(s->app->armed_branch_action.has_value());
}

TEST(BranchSafety, ArmedDeletionIsDisarmedByAPressOnAnotherControl) {
    SafetyRepo repo;
    auto s = repo.open();
    ASSERT_TRUE(s->activate("git.branch.delete:unmerged"));
    ASSERT_TRUE(s->app->armed_branch_action.has_value());
    ASSERT_TRUE(s->activate("git.branch.checkout:merged"));
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "--abbrev-ref", "HEAD"}), "merged");
    EXPECT_FALSE(s->app->armed_branch_action.has_value());
    ASSERT_TRUE(s->activate("git.branch.delete:unmerged"));
    EXPECT_TRUE(repo.has_branch("unmerged"));
}

TEST(BranchSafety, PopRestoresTheWorkAndDropAsksFirst) {
    SafetyRepo repo;
    test_support::write_file(repo.work / "a.txt", "first stash\n");
    git(repo.work, {"stash", "push", "-q", "-m", "older"});
    test_support::write_file(repo.work / "a.txt", "second stash\n");
    git(repo.work, {"stash", "push", "-q", "-m", "newer"});
    auto s = repo.open();
    ASSERT_TRUE(s->has("git.stash.pop:0"));
    EXPECT_EQ(s->node("git.stash.pop:0")->label, "Pop stash 0");
    EXPECT_EQ(s->node("git.stash.drop:1")->label, "Drop stash 1");
    // Apply, Pop and Drop sit left to right on the row without overlapping.
    EXPECT_LE(s->rect("git.stash.apply:0").x1, s->rect("git.stash.pop:0").x0);
    EXPECT_LE(s->rect("git.stash.pop:0").x1, s->rect("git.stash.drop:0").x0);

    ASSERT_TRUE(s->activate("git.stash.pop:0"));
    EXPECT_EQ(test_support::read_file(repo.work / "a.txt"), "second stash\n");
    const std::string list = git(repo.work, {"stash", "list"});
    EXPECT_EQ(list.find("newer"), std::string::npos) << list;
    EXPECT_NE(list.find("older"), std::string::npos) << list;

    ASSERT_TRUE(s->activate("git.stash.drop:0"));
    EXPECT_NE(git(repo.work, {"stash", "list"}).find("older"), std::string::npos);
    EXPECT_EQ(s->node("git.stash.drop:0")->label, "Drop stash 0? Press again to drop");
    ASSERT_TRUE(s->activate("git.stash.drop:0"));
    EXPECT_EQ(git(repo.work, {"stash", "list"}), "");
    // The popped work is still in the working tree.
    EXPECT_EQ(test_support::read_file(repo.work / "a.txt"), "second stash\n");
}

TEST(BranchSafety, UrlPasswordsAreHidden) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://deploy:TOKEN@host/x.git", "https://deploy:\u2022\u2022\u2022@host/x.git"},
        {"ssh://git@host/x.git", "ssh://git@host/x.git"},
        {"https://host/x.git", "https://host/x.git"},
        {"fetch https://a:b:c@h/p failed; see http://u:p@q", "fetch https://a:\u2022\u2022\u2022@h/p failed; see http://u:\u2022\u2022\u2022@q"},
        {"https://u:p%40ss@host", "https://u:\u2022\u2022\u2022@host"},
        {"no url here", "no url here"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(git_client::hide_url_secrets(c.in), c.out) << c.in;
}

TEST(BranchSafety, SecretInARemoteUrlNeverReachesTheUser) {
    SafetyRepo repo;
    git(repo.work, {"remote", "add", "deploy", "https://deploy:SECRET123@127.0.0.1:9/repo.git"});
    auto s = repo.open();
    // The failing operation quotes the URL in its message.
    s->app->status_message = "could not reach https://deploy:SECRET123@127.0.0.1:9/repo.git";
    s->harness->frame();
    const auto tree = s->tree();
    std::function<void(const vesk_ui::a11y::AccessNode&)> visit = [&](const vesk_ui::a11y::AccessNode& node) {
        EXPECT_EQ(node.label.find("SECRET123"), std::string::npos) << node.label;
        EXPECT_EQ(node.value.find("SECRET123"), std::string::npos) << node.value;
        for (const auto& child : node.children) visit(child);
    };
    visit(tree);
    EXPECT_NE(s->node("git.status")->label.find("deploy:\u2022\u2022\u2022@"), std::string::npos);
}

TEST(BranchSafety, NamesComeBeforeIdsAndCounts) {
    // Plenty of room: everything shows and the name keeps what is left.
    auto wide = git_client::fit_branch_row(80.0, 400.0, 50.0, 40.0);
    EXPECT_TRUE(wide.id);
    EXPECT_TRUE(wide.counts);
    EXPECT_GE(wide.name_width, 80.0);
    // Less room: the counts go first, then the id; the name always keeps its width.
    auto tight = git_client::fit_branch_row(100.0, 170.0, 50.0, 40.0);
    EXPECT_TRUE(tight.id);
    EXPECT_FALSE(tight.counts);
    EXPECT_GE(tight.name_width, 100.0);
    auto narrow = git_client::fit_branch_row(100.0, 110.0, 50.0, 40.0);
    EXPECT_FALSE(narrow.id);
    EXPECT_FALSE(narrow.counts);
    EXPECT_DOUBLE_EQ(narrow.name_width, 110.0);
}

TEST(BranchSafety, NarrowWindowsKeepEveryControlApart) {
    SafetyRepo repo;
    for (const double width : {420.0, 380.0}) {
        auto s = repo.open(width);
        const auto fetch = s->rect("git.remote.fetch");
        EXPECT_GE(fetch.x0, 16.0 + 60.0) << width;  // the HEAD label and tracking line keep some room
        const auto checkout = s->rect("git.branch.checkout:unmerged");
        const auto cross = s->rect("git.branch.delete:unmerged");
        EXPECT_LE(checkout.x1, cross.x0) << width;
        EXPECT_LE(cross.x1, width) << width;
    }
}

}  // namespace
