// The command palette over the catalogue: fuzzy search, risk, confirmation
// of destructive offers, recent entries first, and reaching branches the
// Branches screen has no room for; checked with git.
#include <gtest/gtest.h>

#include <string>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "views/command_palette.hpp"

using namespace views_test;
using test_support::git;
using test_support::git_line;
namespace ev = vesk_ui::event;

namespace {

// The member order matters: root is made first because the initialiser of work uses it, and the
// constructor body then fills that directory. The fixture owns the directory, so it has to outlive
// the screen opened on it.
struct ManyBranches {
    test_support::TempDir root{"gc-palette"};
    std::filesystem::path work = root / "work";
    ManyBranches() {
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        test_support::commit_file(work, "a.txt", "a\n", "first");
        // 120 branches and 1,000 tags in one go through a packed-refs file.
        const std::string head = git_line(work, {"rev-parse", "HEAD"});
        // One "create <ref> <commit>" command per line, as update-ref --stdin reads them. Every
        // ref names the single commit, so checking out a topic branch changes no file, and only
        // the branch name tells where HEAD went.
        std::string refs;
        for (int i = 0; i < 120; ++i) refs += "create refs/heads/topic-" + std::to_string(i) + " " + head + "\n";
        for (int i = 0; i < 1000; ++i) refs += "create refs/tags/v" + std::to_string(i) + " " + head + "\n";
        git(work, {"update-ref", "--stdin"}, refs);
    }
};

// Sends one key event per byte, so the text has to be ASCII; a longer UTF-8 character would arrive
// in broken halves.
void type(Screenful& s, const std::string& text) {
    for (char ch : text) s.harness->key(ev::Key::Character, {}, std::string(1, ch));
}

TEST(Palette, FuzzyScorePrefersRunsAndWordStarts) {
    EXPECT_FALSE(git_client::fuzzy_score("xyz", "Check out branch"));
    EXPECT_TRUE(git_client::fuzzy_score("", "anything"));
    EXPECT_TRUE(git_client::fuzzy_score("CHK", "check out"));
    // Both labels match, which makes the dereferences valid: in the second one the last 9 of the
    // query is found only at the very end, after "branch". The unbroken run in the first must
    // score higher.
    EXPECT_GT(*git_client::fuzzy_score("topic-99", "topic-99 \u2014 Check out branch"),
              *git_client::fuzzy_score("topic-99", "topic-9 \u2014 Check out branch 9"));
    // In "s t a g e" each letter starts a word, yet the unbroken run at the start of the other
    // label has to win.
    EXPECT_GT(*git_client::fuzzy_score("stage", "Stage all changes"), *git_client::fuzzy_score("stage", "s t a g e"));
}

TEST(Palette, ReachesABranchTheScreenCannotShowAndChecksItOut) {
    ManyBranches repo;
    auto s = open_real(repo.work);
    s->harness->key(ev::Key::Character, ev::Modifiers{.shift = true, .ctrl = true}, "p");
    ASSERT_TRUE(s->app->palette.open);
    ASSERT_TRUE(s->has("git.palette.query"));
    type(*s, "topic-117 check");
    // The list is computed from the app's own query, so it is the one Enter acts on, with the
    // front entry chosen.
    const auto entries = git_client::filtered_palette(*s->app);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().label, "topic-117 \u2014 Check out branch");
    s->harness->key(ev::Key::Enter);
    EXPECT_FALSE(s->app->palette.open);
    s->settle();  // the checkout runs on the worker
    EXPECT_EQ(git_line(repo.work, {"symbolic-ref", "--short", "HEAD"}), "topic-117");
}

TEST(Palette, DestructiveOfferNeedsASecondPressAndRecentComesFirst) {
    ManyBranches repo;
    auto s = open_real(repo.work);
    s->harness->key(ev::Key::Character, ev::Modifiers{.ctrl = true}, "k");
    type(*s, "topic-42 delete");
    const auto entries = git_client::filtered_palette(*s->app);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().label, "topic-42 \u2014 Delete branch");
    EXPECT_EQ(entries.front().spec.risk_level(), vesk_actions::RiskLevel::High);
    // The node's id comes from the entry's key, not its label, and is kept so that the same node
    // can be looked up again after the first press.
    const std::string id = "git.palette:" + entries.front().key;
    ASSERT_TRUE(s->has(id));
    EXPECT_EQ(s->node(id)->description, "high risk");
    s->harness->key(ev::Key::Enter);
    // Armed, not run.
    EXPECT_TRUE(s->app->palette.open);
    EXPECT_EQ(s->node(id)->description, "press again to confirm");
    // Git puts two spaces before a branch that is not checked out, so this line shows that the
    // branch still exists and is not current.
    EXPECT_EQ(git_line(repo.work, {"branch", "--list", "topic-42"}), "  topic-42");
    s->harness->key(ev::Key::Enter);
    EXPECT_FALSE(s->app->palette.open);
    // Git prints nothing for a pattern that matches no branch, so the empty output means it is
    // gone.
    EXPECT_EQ(git(repo.work, {"branch", "--list", "topic-42"}), "");

    // With no query, the entry run last is listed first.
    s->harness->key(ev::Key::Character, ev::Modifiers{.ctrl = true}, "k");
    type(*s, "show history");
    s->harness->key(ev::Key::Enter);
    EXPECT_EQ(s->app->screen, git_client::Screen::History);
    s->harness->key(ev::Key::Character, ev::Modifiers{.ctrl = true}, "k");
    const auto fresh = git_client::filtered_palette(*s->app);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh.front().label, "Show history");
    s->harness->key(ev::Key::Escape);
    EXPECT_FALSE(s->app->palette.open);
}

}  // namespace
