// Choosing lines in the diff's gutter and staging or discarding just those,
// as a user's presses do, checked with git.
#include <gtest/gtest.h>

#include "root_fixture.hpp"
#include "views/semantic_tree.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace views_test;
using test_support::git;

namespace {

struct LinesRepo {
    test_support::TempDir root{"gc-lines"};
    std::filesystem::path work = root / "work";

    LinesRepo() {
        std::filesystem::create_directories(work);
        test_support::git_init(work);
        test_support::commit_file(work, "f.txt", "a\nb\nc\n", "base");
        test_support::write_file(work / "f.txt", "a\nB\nc\nd\n");
    }
};

// The id of the changed line whose label ends with `text`.
std::string line_id(Screenful& s, const std::string& kind, const std::string& text) {
    for (const auto& binding : git_client::semantic_bindings(*s.app)) {
        if (binding.id.rfind("git.line:", 0) == 0 && binding.node.label.starts_with(kind) &&
            binding.node.label.ends_with(": " + text)) {
            return binding.id;
        }
    }
    return {};
}

}  // namespace

TEST(LineChoice, ChosenLinesAloneAreStagedAndTheChoiceSurvivesAnUnchangedReread) {
    LinesRepo repo;
    auto s = open_real(repo.work);
    const std::string added_d = line_id(*s, "Added", "d");
    const std::string removed_b = line_id(*s, "Removed", "b");
    const std::string added_b = line_id(*s, "Added", "B");
    ASSERT_FALSE(added_d.empty());
    ASSERT_TRUE(s->has("git.hunk:0:Toggle"));

    ASSERT_TRUE(s->activate(removed_b));
    ASSERT_TRUE(s->activate(added_b));
    EXPECT_TRUE(s->node(removed_b)->selected);
    ASSERT_TRUE(s->has("git.hunk:0:ToggleLines"));
    EXPECT_EQ(s->node("git.hunk:0:ToggleLines")->label, "Stage chosen lines");
    // A press on a chosen line lets go of it.
    ASSERT_TRUE(s->activate(added_b));
    EXPECT_FALSE(s->node(added_b)->selected);
    ASSERT_TRUE(s->activate(added_b));

    // Reading the repository again with nothing changed keeps the choice.
    s->app->reread();
    s->settle();
    ASSERT_TRUE(s->has("git.hunk:0:ToggleLines"));

    ASSERT_TRUE(s->activate("git.hunk:0:ToggleLines"));
    s->settle();
    EXPECT_EQ(git(repo.work, {"show", ":f.txt"}), "a\nB\nc\n");
    EXPECT_EQ(git(repo.work, {"diff", "--name-only"}), "f.txt\n");
    // The choice went with the change.
    EXPECT_FALSE(s->has("git.hunk:0:ToggleLines"));
}

TEST(LineChoice, DiscardingChosenLinesArmsFirstAndEscapeLetsGo) {
    LinesRepo repo;
    auto s = open_real(repo.work);
    const std::string added_d = line_id(*s, "Added", "d");
    ASSERT_TRUE(s->activate(added_d));
    ASSERT_TRUE(s->has("git.hunk:0:DiscardLines"));
    ASSERT_TRUE(s->activate("git.hunk:0:DiscardLines"));
    // Armed, nothing written yet.
    EXPECT_EQ(test_support::read_file(repo.work / "f.txt"), "a\nB\nc\nd\n");
    ASSERT_TRUE(s->activate("git.hunk:0:DiscardLines"));
    s->settle();
    EXPECT_EQ(test_support::read_file(repo.work / "f.txt"), "a\nB\nc\n");
    EXPECT_EQ(git(repo.work, {"diff", "--cached", "--name-only"}), "");

    ASSERT_TRUE(s->activate(line_id(*s, "Added", "B")));
    ASSERT_TRUE(s->has("git.hunk:0:ToggleLines"));
    s->harness->key(vesk_ui::event::Key::Escape);
    EXPECT_FALSE(s->has("git.hunk:0:ToggleLines"));
    EXPECT_TRUE(s->has("git.hunk:0:Toggle"));
}

TEST(LineChoice, KeyboardChoosesARangeMovesOneLineStagesAndDiscards) {
    namespace ev = vesk_ui::event;
    LinesRepo repo;
    auto s = open_real(repo.work);
    const std::string removed_b = line_id(*s, "Removed", "b");
    const std::string added_b = line_id(*s, "Added", "B");
    const std::string added_d = line_id(*s, "Added", "d");
    const auto chosen = [&](const std::string& id) { return s->node(id)->selected; };
    s->harness->key(ev::Key::Tab);
    s->harness->key(ev::Key::Tab);
    ASSERT_EQ(s->app->focus_zone, git_client::FocusZone::Diff);

    // Shift with the arrows chooses a range from the first change in view, and gives back as text selection does.
    s->harness->key(ev::Key::Down, ev::Modifiers{.shift = true});
    EXPECT_TRUE(chosen(removed_b));
    s->harness->key(ev::Key::Down, ev::Modifiers{.shift = true});
    EXPECT_TRUE(chosen(removed_b));
    EXPECT_TRUE(chosen(added_b));
    s->harness->key(ev::Key::Up, ev::Modifiers{.shift = true});
    EXPECT_TRUE(chosen(removed_b));
    EXPECT_FALSE(chosen(added_b));
    // Alt moves a single chosen line.
    s->harness->key(ev::Key::Down, ev::Modifiers{.alt = true});
    s->harness->key(ev::Key::Down, ev::Modifiers{.alt = true});
    EXPECT_FALSE(chosen(removed_b));
    EXPECT_FALSE(chosen(added_b));
    EXPECT_TRUE(chosen(added_d));

    // Space stages the chosen line alone.
    s->harness->key(ev::Key::Character, {}, " ");
    s->settle();
    EXPECT_EQ(git(repo.work, {"show", ":f.txt"}), "a\nb\nc\nd\n");
    EXPECT_EQ(test_support::read_file(repo.work / "f.txt"), "a\nB\nc\nd\n");

    // Delete asks first, then discards just the chosen removal (b comes back).
    ASSERT_TRUE(s->activate("git.change.open:Unstaged:f.txt"));
    s->app->focus_zone = git_client::FocusZone::Diff;
    s->harness->key(ev::Key::Down, ev::Modifiers{.alt = true});
    ASSERT_TRUE(chosen(line_id(*s, "Removed", "b")));
    s->harness->key(ev::Key::Delete);
    EXPECT_EQ(test_support::read_file(repo.work / "f.txt"), "a\nB\nc\nd\n");
    s->harness->key(ev::Key::Delete);
    s->settle();
    EXPECT_EQ(test_support::read_file(repo.work / "f.txt"), "a\nb\nB\nc\nd\n");
    EXPECT_EQ(git(repo.work, {"diff", "-U0", "--no-color"}).find("-b"), std::string::npos);
}
