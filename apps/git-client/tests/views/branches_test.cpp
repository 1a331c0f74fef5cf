// Branches & Remotes: targets per row kind, and activations that change a real
// repository exactly as a click does, checked with git.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "repository/sample_repository.hpp"
#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"
#include "views/branches_view.hpp"
#include "views/root_view.hpp"

using namespace views_test;
using test_support::git;
using test_support::git_line;

namespace {

// main (HEAD, tracking origin/main) plus local branches feature and old.
struct BranchRepo {
    test_support::TempDir root{"gc-branches"};
    std::filesystem::path work = root / "work";

    BranchRepo() {
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        test_support::commit_file(work, "a.txt", "one\n", "first");
        git(work, {"branch", "feature"});
        git(work, {"branch", "old"});
        git(root.path(), {"clone", "--bare", "-q", work.string(), (root / "origin.git").string()});
        git(work, {"remote", "add", "origin", (root / "origin.git").string()});
        git(work, {"fetch", "-q", "origin"});
        git(work, {"branch", "--set-upstream-to=origin/main", "main"});
    }

    std::unique_ptr<Screenful> open(double width = 1280) {
        auto s = open_real(work, width, 800);
        EXPECT_TRUE(s->activate("git.screen.branches"));
        return s;
    }
};

TEST(BranchesView, TargetsFollowTheKindOfEachRow) {
    BranchRepo repo;
    auto s = repo.open();
    EXPECT_FALSE(s->has("git.branch.checkout:main"));
    EXPECT_FALSE(s->has("git.branch.delete:main"));
    EXPECT_TRUE(s->has("git.branch.checkout:feature"));
    EXPECT_TRUE(s->has("git.branch.delete:feature"));
    EXPECT_TRUE(s->has("git.branch.checkout:origin/main"));
    EXPECT_FALSE(s->has("git.branch.delete:origin/main"));
    EXPECT_EQ(s->node("git.branch.delete:feature")->label, "Delete feature");
    EXPECT_EQ(s->node("git.branch.checkout:feature")->label, "Check out feature");
    EXPECT_EQ(s->node("git.remote.fetch")->label, "Fetch from remote");
    EXPECT_EQ(s->node("git.remote.pull")->label, "Pull from remote");
    EXPECT_EQ(s->node("git.remote.push")->label, "Push to remote");
    // No stash: no apply targets.
    for (const auto& child : s->tree().children) EXPECT_NE(child.id.rfind("git.stash.apply:", 0), 0u) << child.id;
    // Remote buttons are laid out from the right: Fetch, Pull, Push.
    EXPECT_LT(s->rect("git.remote.fetch").x1, s->rect("git.remote.pull").x0);
    EXPECT_LT(s->rect("git.remote.pull").x1, s->rect("git.remote.push").x0);
    EXPECT_DOUBLE_EQ(s->rect("git.remote.push").x1, 1280 - 16);
}

TEST(BranchesView, CheckOutAndDeleteByActivation) {
    BranchRepo repo;
    auto s = repo.open();
    ASSERT_TRUE(s->activate("git.branch.checkout:feature"));
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "--abbrev-ref", "HEAD"}), "feature");
    EXPECT_EQ(s->app->snapshot.head, "feature");
    EXPECT_FALSE(s->app->status_message.has_value());

    ASSERT_TRUE(s->activate("git.branch.delete:old"));
    EXPECT_EQ(git_line(repo.work, {"branch", "--list", "old"}), "");
    EXPECT_FALSE(s->has("git.branch.checkout:old"));
}

TEST(BranchesView, CreateBranchFromTheInputByButtonAndByEnter) {
    BranchRepo repo;
    auto s = repo.open();
    // An empty name leaves the repository alone.
    ASSERT_TRUE(s->activate("git.create-branch"));
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");

    ASSERT_TRUE(s->activate("git.new-branch-name"));
    EXPECT_EQ(s->app->focused_input, git_client::FocusedInput::Branch);
    s->harness->type_text("  topic ");
    s->harness->frame();
    ASSERT_TRUE(s->activate("git.create-branch"));
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "--abbrev-ref", "HEAD"}), "topic");
    EXPECT_EQ(s->app->branch_input.text(), "");

    s->harness->click(s->rect("git.new-branch-name").center().x, s->rect("git.new-branch-name").center().y);
    EXPECT_EQ(s->app->focused_input, git_client::FocusedInput::Branch);
    s->harness->type_text("second");
    s->harness->key(vesk_ui::event::Key::Enter);
    s->settle();  // the checkout runs on the worker
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "--abbrev-ref", "HEAD"}), "second");

    // Escape leaves the input.
    s->harness->frame();
    ASSERT_TRUE(s->activate("git.new-branch-name"));
    s->harness->key(vesk_ui::event::Key::Escape);
    EXPECT_EQ(s->app->focused_input, git_client::FocusedInput::None);
}

TEST(BranchesView, ApplyStashByActivation) {
    BranchRepo repo;
    test_support::write_file(repo.work / "a.txt", "stashed change\n");
    git(repo.work, {"stash", "push", "-q", "-m", "keep"});
    ASSERT_EQ(test_support::read_file(repo.work / "a.txt"), "one\n");
    auto s = repo.open();
    ASSERT_TRUE(s->has("git.stash.apply:0"));
    EXPECT_EQ(s->node("git.stash.apply:0")->label, "Apply stash 0");
    ASSERT_TRUE(s->activate("git.stash.apply:0"));
    EXPECT_EQ(test_support::read_file(repo.work / "a.txt"), "stashed change\n");
}

TEST(BranchesView, EachCardScrollsToItsLastRowAndControlsStayInsideTheCard) {
    BranchRepo repo;
    for (int i = 0; i < 40; ++i) git(repo.work, {"branch", "topic-" + std::string(i < 10 ? "0" : "") + std::to_string(i)});
    auto s = repo.open();
    const auto& caches = s->app->views;
    const vesk_ui::Rect card = caches.card_areas[0];
    ASSERT_GT(caches.card_scroll_limits[0], 0.0);
    EXPECT_FALSE(s->has("git.branch.checkout:topic-39"));
    EXPECT_EQ(caches.card_scroll_limits[1], 0.0);  // one tag-less repository: nothing to scroll

    // The wheel over the card goes down to its end, and no further.
    s->harness->wheel_lines((card.x0 + card.x1) / 2, (card.y0 + card.y1) / 2, -1000);
    s->harness->frame();
    EXPECT_DOUBLE_EQ(s->app->card_scroll[0], caches.card_scroll_limits[0]);
    ASSERT_TRUE(s->has("git.branch.checkout:topic-39"));
    EXPECT_FALSE(s->has("git.branch.checkout:feature"));
    EXPECT_LE(s->rect("git.branch.checkout:topic-39").y1, card.y1);
    for (const auto& target : caches.branch_targets) {
        if (target.kind == git_client::BranchTarget::Kind::Remote) continue;
        EXPECT_GE(target.rect.y0, card.y0) << target.name;
        EXPECT_LE(target.rect.y1, card.y1) << target.name;
    }
    // A row scrolled into view acts like any other.
    ASSERT_TRUE(s->activate("git.branch.checkout:topic-39"));
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "--abbrev-ref", "HEAD"}), "topic-39");

    // A press on the scrollbar's track above the thumb pages back up.
    const double before = s->app->card_scroll[0];
    s->harness->click(card.x1 - 5, card.y0 + 6);
    s->harness->frame();
    EXPECT_LT(s->app->card_scroll[0], before);
}

TEST(BranchesView, BranchCreationNeedsRoomAndARealRepository) {
    BranchRepo repo;
    struct Case {
        double width;
        bool shown;
    } cases[] = {{1280, true}, {800, true}, {600, false}};
    for (const auto& c : cases) {
        auto s = repo.open(c.width);
        EXPECT_EQ(s->has("git.new-branch-name"), c.shown) << c.width;
        EXPECT_EQ(s->has("git.create-branch"), c.shown) << c.width;
        if (c.shown) {
            EXPECT_GE(s->rect("git.new-branch-name").width(), 60.0);
        }
    }
    auto sample = open_sample();
    ASSERT_TRUE(sample->activate("git.screen.branches"));
    EXPECT_FALSE(sample->has("git.new-branch-name"));
    EXPECT_FALSE(sample->has("git.create-branch"));
}

TEST(BranchesView, SampleRemoteButtonsAdjustTheHeadBranchInMemory) {
    auto s = open_sample();
    ASSERT_TRUE(s->activate("git.screen.branches"));
    auto head = [&]() -> const git_client::BranchRow& {
        for (const auto& b : s->app->snapshot.branches)
            if (b.is_head) return b;
        throw std::runtime_error("no head branch");
    };
    const auto before = head();
    ASSERT_TRUE(s->activate("git.remote.fetch"));
    EXPECT_EQ(head(), before);
    ASSERT_TRUE(s->activate("git.remote.push"));
    EXPECT_EQ(head().ahead, 0u);
    ASSERT_TRUE(s->activate("git.remote.pull"));
    EXPECT_EQ(head().behind, 0u);
}

// Paints frames, as the window does while a remote operation runs, until the
// worker's result has been taken in (bounded).
void finish_remote(Screenful& s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (s.app->remote.in_flight() && std::chrono::steady_clock::now() < deadline) s.harness->frame();
    ASSERT_FALSE(s.app->remote.in_flight()) << "remote operation did not finish";
    s.app->settle_reload();  // the re-read the result started
    s.harness->frame();
}

const git_client::BranchRow& head_row(const Screenful& s) {
    for (const auto& b : s.app->snapshot.branches)
        if (b.is_head) return b;
    throw std::runtime_error("no head branch");
}

// Fetch, Pull and Push pressed on the screen reach a real remote and the
// screen shows the result, checked with git on both sides.
TEST(BranchesView, FetchPullAndPushClicksWorkAgainstARealRemote) {
    BranchRepo repo;
    const auto origin = repo.root / "origin.git";
    const auto other = repo.root / "other";
    git(repo.root.path(), {"clone", "-q", origin.string(), other.string()});
    test_support::commit_file(other, "b.txt", "from elsewhere\n", "second");
    git(other, {"push", "-q", "origin", "main"});
    const std::string upstream_tip = git_line(origin, {"rev-parse", "main"});

    auto s = repo.open();
    // Pressed without painting: the worker's result is only taken in by a frame.
    ASSERT_TRUE(s->harness->perform_semantic_action("git.remote.fetch", vesk_ui::SemanticAction{}));
    EXPECT_TRUE(s->app->remote.in_flight());
    EXPECT_EQ(git_client::status_line_text(*s->app), "Working with remote…");
    finish_remote(*s);
    EXPECT_FALSE(s->app->status_message) << *s->app->status_message;
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "origin/main"}), upstream_tip);
    EXPECT_EQ(head_row(*s).behind, 1u);  // the screen was refreshed

    ASSERT_TRUE(s->activate("git.remote.pull"));
    finish_remote(*s);
    EXPECT_FALSE(s->app->status_message) << *s->app->status_message;
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "HEAD"}), upstream_tip);
    EXPECT_TRUE(std::filesystem::exists(repo.work / "b.txt"));
    EXPECT_EQ(head_row(*s).behind, 0u);

    test_support::commit_file(repo.work, "c.txt", "local\n", "third");
    ASSERT_TRUE(s->activate("git.remote.push"));
    finish_remote(*s);
    EXPECT_FALSE(s->app->status_message) << *s->app->status_message;
    EXPECT_EQ(git_line(origin, {"rev-parse", "main"}), git_line(repo.work, {"rev-parse", "HEAD"}));

    // Diverged: the pull is refused with its reason on screen, nothing moves.
    test_support::commit_file(other, "b.txt", "elsewhere again\n", "fourth");
    git(other, {"pull", "-q", "--rebase", "origin", "main"});
    git(other, {"push", "-q", "origin", "main"});
    test_support::commit_file(repo.work, "d.txt", "local again\n", "fifth");
    const std::string local_tip = git_line(repo.work, {"rev-parse", "HEAD"});
    ASSERT_TRUE(s->activate("git.remote.pull"));
    finish_remote(*s);
    ASSERT_TRUE(s->app->status_message);
    EXPECT_NE(s->app->status_message->find("non-fast-forward: main has diverged from its upstream"),
              std::string::npos)
        << *s->app->status_message;
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "HEAD"}), local_tip);
}

TEST(BranchesView, TrackingLine) {
    git_client::RepoSnapshot snapshot;
    EXPECT_EQ(git_client::branch_tracking_text(snapshot), "detached");
    git_client::BranchRow head;
    head.name = "main";
    head.is_head = true;
    snapshot.branches.push_back(head);
    EXPECT_EQ(git_client::branch_tracking_text(snapshot), "no upstream  \u21910 \u21930");
    snapshot.branches[0].upstream = "origin/main";
    snapshot.branches[0].ahead = 2;
    snapshot.branches[0].behind = 1;
    EXPECT_EQ(git_client::branch_tracking_text(snapshot), "origin/main  \u21912 \u21931");
    snapshot.branches[0] = head;
    snapshot.branches[0].upstream = "origin/gone";
    snapshot.branches[0].upstream_gone = true;
    EXPECT_EQ(git_client::branch_tracking_text(snapshot), "origin/gone  gone");
}

TEST(BranchesView, DetachedHeadShowsEveryLocalBranchAsCheckOutTarget) {
    BranchRepo repo;
    git(repo.work, {"checkout", "-q", "--detach"});
    auto s = repo.open();
    EXPECT_EQ(git_client::branch_tracking_text(s->app->snapshot), "detached");
    EXPECT_TRUE(s->has("git.branch.checkout:main"));
    EXPECT_TRUE(s->has("git.branch.delete:main"));
}

}  // namespace

namespace {

TEST(BranchesView, BranchControlsAreRefusedWhileARemoteOperationRuns) {
    BranchRepo repo;
    auto s = repo.open();
    auto channel = git_client::make_outcome_channel();
    s->app->remote.receiver.emplace(std::move(channel.receiver));
    s->harness->frame();
    const auto texts = s->app->remote_texts();
    const std::string running = texts.running.value_or(git_client::kRemoteRunningEnglish);
    EXPECT_EQ(s->node("git.status")->label, running);
    EXPECT_EQ(s->tree().description, running);

    ASSERT_TRUE(s->activate("git.branch.checkout:feature"));
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
    EXPECT_EQ(s->app->status_message, texts.busy);
    ASSERT_TRUE(s->activate("git.branch.delete:old"));
    EXPECT_EQ(git_line(repo.work, {"branch", "--list", "old"}), "  old");

    // The worker's success ends the operation and the status line returns.
    ASSERT_TRUE(channel.sender.send(std::nullopt));
    s->harness->frame();
    s->harness->frame();
    EXPECT_FALSE(s->app->remote.in_flight());
    EXPECT_NE(s->node("git.status")->label, running);
}

}  // namespace
