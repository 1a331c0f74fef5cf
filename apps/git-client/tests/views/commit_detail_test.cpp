// The History detail of a real commit: its changed files and counts are read
// in the background and match git; pressing a file shows its diff below; the
// commit id can be copied.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include "app/history_work.hpp"
#include "framework/clipboard.hpp"
#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace views_test;
using test_support::git;

namespace {

// Paints frames until the background read of the selected commit is applied.
void until_read(Screenful& s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    s.harness->frame();
    while (git_client::history_work_busy(*s.app) && std::chrono::steady_clock::now() < deadline) s.harness->frame();
    s.harness->frame();
}

// path -> (added, removed) from `git show --numstat` against the first parent.
std::map<std::string, std::pair<int, int>> numstat(const std::filesystem::path& repo, const std::string& id) {
    std::istringstream lines(git(repo, {"show", "--first-parent", "-M", "--numstat", "--format=", id}));
    std::map<std::string, std::pair<int, int>> out;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        int added = 0, removed = 0;
        std::string path;
        fields >> added >> removed;
        std::getline(fields >> std::ws, path);
        out[path] = {added, removed};
    }
    return out;
}

TEST(CommitDetail, ChangedFilesWithCountsMatchGitAndAFileOpensItsDiff) {
    test_support::TempDir dir;
    const auto repo = dir.path();
    test_support::git_init(repo);
    test_support::commit_file(repo, "a.txt", "one\ntwo\nthree\n", "first");
    test_support::write_file(repo / "a.txt", "one\n2\nthree\nfour\n");
    test_support::write_file(repo / "src/new.rs", "fn main() {}\n");
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "second"});
    const std::string second = test_support::git_line(repo, {"rev-parse", "HEAD"});
    git(repo, {"checkout", "-q", "-b", "side", "HEAD~1"});
    test_support::commit_file(repo, "side.txt", "s\n", "side work");
    git(repo, {"checkout", "-q", "main"});
    git(repo, {"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    const std::string merge = test_support::git_line(repo, {"rev-parse", "HEAD"});

    auto s = open_real(repo, 1280, 800);
    auto& app = *s->app;
    ASSERT_TRUE(s->activate("git.screen.history"));
    ASSERT_TRUE(s->activate("git.commit:" + second));
    until_read(*s);

    const auto expected = numstat(repo, second);
    ASSERT_EQ(expected.size(), 2u);
    for (const auto& [path, counts] : expected) {
        const auto node = s->node("git.commit-file:" + path);
        ASSERT_TRUE(node) << path;
        EXPECT_NE(node->label.find("+" + std::to_string(counts.first) + " -" + std::to_string(counts.second)),
                  std::string::npos)
            << node->label;
        EXPECT_FALSE(node->selected);
    }
    EXPECT_NE(s->node("git.commit-file:src/new.rs")->label.find(", A,"), std::string::npos);

    // Pressing a file opens its diff below the list; the detail grows by it.
    const double limit_before = app.views.detail_scroll_limit;
    ASSERT_TRUE(s->activate("git.commit-file:a.txt"));
    s->harness->frame();
    EXPECT_TRUE(s->node("git.commit-file:a.txt")->selected);
    EXPECT_GE(app.views.detail_scroll_limit, limit_before);
    // The file below moved down to make room for the diff.
    EXPECT_GT(s->rect("git.commit-file:src/new.rs").y0 - s->rect("git.commit-file:a.txt").y0, 24.0 * 3);
    ASSERT_TRUE(s->activate("git.commit-file:a.txt"));
    EXPECT_FALSE(s->node("git.commit-file:a.txt")->selected);

    // A merge lists what it brought against its first parent and says so.
    ASSERT_TRUE(s->activate("git.commit:" + merge));
    until_read(*s);
    EXPECT_TRUE(s->has("git.commit-file:side.txt"));
    EXPECT_FALSE(s->has("git.commit-file:a.txt"));
    const auto* read = git_client::commit_changes_for(app, merge);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->merge);

    // Copy id: the control and Ctrl+C both put the full id on the clipboard.
    vesk_ui::clipboard::set_text("");
    ASSERT_TRUE(s->activate("git.commit.copy-id"));
    EXPECT_EQ(vesk_ui::clipboard::text(), merge);
    ASSERT_TRUE(s->activate("git.commit:" + second));
    vesk_ui::clipboard::set_text("");
    vesk_ui::event::Modifiers ctrl;
    ctrl.ctrl = true;
    s->harness->key(vesk_ui::event::Key::Character, ctrl, "c");
    EXPECT_EQ(vesk_ui::clipboard::text(), second);
}

}  // namespace
