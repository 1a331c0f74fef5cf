// A press from a script or an assistive tool on a control that stands for an
// operation runs it through lifecycle-aware dispatch: the toolkit follows it
// and reports Running, then Succeeded or Failed. Real remotes, checked with git.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace views_test;
using git_client::Screen;
using test_support::git;
using test_support::git_line;
namespace fs = std::filesystem;

namespace {

using Reports = std::vector<vesk_ui::ActivationRouter::Report>;

// Frames until the toolkit follows no operation any more (bounded); the reports on the way.
Reports follow(Screenful& s) {
    Reports all = s.harness->take_activation_reports();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (s.harness->following_operations() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // poll interval
        s.harness->frame();
        for (auto& report : s.harness->take_activation_reports()) all.push_back(std::move(report));
    }
    return all;
}

// At most one Running, then exactly one end, all for `id`.
void expect_lifecycle(const Reports& reports, const std::string& id) {
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_TRUE(std::holds_alternative<app_state::Running>(reports[i].status)) << i;
    }
    EXPECT_LE(reports.size(), 2u);
    EXPECT_FALSE(std::holds_alternative<app_state::Running>(reports.back().status));
    for (const auto& report : reports) EXPECT_EQ(report.id, id);
}

struct ClonedRepo {
    test_support::TempDir root{"gc-activation"};
    fs::path source = root / "source";
    fs::path origin = root / "origin.git";
    fs::path work = root / "work";
    ClonedRepo() {
        test_support::git_init(source);
        test_support::commit_file(source, "a.txt", "a\n", "first");
        git(root.path(), {"clone", "-q", "--bare", source.string(), origin.string()});
        git(root.path(), {"clone", "-q", origin.string(), work.string()});
        test_support::commit_file(source, "b.txt", "b\n", "second");
        git(source, {"push", "-q", origin.string(), "main"});
    }
};

TEST(ActivationLifecycle, RemoteButtonsReportTheirEnd) {
    ClonedRepo repo;
    auto s = open_real(repo.work);
    s->app->set_screen(Screen::Branches);
    s->settle();
    ASSERT_TRUE(s->has("git.remote.fetch"));

    ASSERT_TRUE(s->harness->perform_semantic_action("git.remote.fetch", {}));
    const Reports fetched = follow(*s);
    expect_lifecycle(fetched, "git.remote.fetch");
    ASSERT_TRUE(std::holds_alternative<app_state::Succeeded>(fetched.back().status))
        << std::get<app_state::Failed>(fetched.back().status).message;
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "origin/main"}), git_line(repo.origin, {"rev-parse", "main"}));
    EXPECT_FALSE(s->app->remote.in_flight());

    // A remote that is gone: Failed, with the same words the header shows.
    git(repo.work, {"remote", "set-url", "origin", (repo.root / "gone.git").string()});
    ASSERT_TRUE(s->harness->perform_semantic_action("git.remote.fetch", {}));
    const Reports failed = follow(*s);
    expect_lifecycle(failed, "git.remote.fetch");
    ASSERT_TRUE(std::holds_alternative<app_state::Failed>(failed.back().status));
    const std::string message = std::get<app_state::Failed>(failed.back().status).message;
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(s->app->status_message, message);
    EXPECT_FALSE(s->app->remote.in_flight());
}

TEST(ActivationLifecycle, AssistivePressOnCommitIsFollowedToItsEnd) {
    ClonedRepo repo;
    test_support::write_file(repo.work / "c.txt", "c\n");
    git(repo.work, {"add", "c.txt"});
    auto s = open_real(repo.work);
    s->app->commit_input.set_text("Through the accessibility tree");
    s->harness->frame();
    // The press comes the way a screen reader sends it: through Qt's accessibility interface.
    const auto root = s->harness->accessible_root();
    int index = -1;
    for (std::size_t i = 0; i < root.children.size(); ++i) {
        if (root.children[i].name == "Commit staged changes") index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0);
    ASSERT_TRUE(s->harness->accessible_do_action({index}, "Press"));
    const Reports reports = follow(*s);
    expect_lifecycle(reports, "git.changes.commit");
    ASSERT_TRUE(std::holds_alternative<app_state::Succeeded>(reports.back().status))
        << std::get<app_state::Failed>(reports.back().status).message;
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%s"}), "Through the accessibility tree");

    // A hook that refuses: the press ends Failed with the hook's words, and nothing is committed.
    s->app->settle_reload();
    s->app->set_screen(Screen::Changes);
    test_support::write_file(repo.work / "d.txt", "d\n");
    git(repo.work, {"add", "d.txt"});
    const fs::path hook = repo.work / ".git/hooks/pre-commit";
    test_support::write_file(hook, "#!/bin/sh\necho 'd.txt is not allowed'\nexit 1\n");
    fs::permissions(hook, fs::perms::owner_all);
    s->app->reread();
    s->app->settle_reload();
    s->app->commit_input.set_text("Refused");
    s->harness->frame();
    ASSERT_TRUE(s->has("git.changes.commit"));
    ASSERT_TRUE(s->harness->perform_semantic_action("git.changes.commit", {}));
    const Reports refused = follow(*s);
    expect_lifecycle(refused, "git.changes.commit");
    ASSERT_TRUE(std::holds_alternative<app_state::Failed>(refused.back().status));
    EXPECT_NE(std::get<app_state::Failed>(refused.back().status).message.find("d.txt is not allowed"),
              std::string::npos);
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%s"}), "Through the accessibility tree");
}

}  // namespace
