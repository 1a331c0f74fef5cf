// Semantic actions and view-setting dispatch, driven through the headless
// frame harness so that presses land on what the last frame drew.
#include <gtest/gtest.h>

#include "actions/git_client_action.hpp"
#include "app/setting_dispatch.hpp"
#include "app_test_repos.hpp"
#include "framework/headless/frame_harness.hpp"
#include "repository/sample_repository.hpp"

namespace {

using namespace git_client;
using test_support::TempDir;
using vesk_ui::SemanticAction;
using vesk_ui::SemanticActionKind;

// Performs semantic actions by control id and flips view settings on an application drawn by the
// headless harness. Actions on buttons are matched against the last drawn frame, so a test must
// draw again after the screen changes before it uses the new controls. A settings flip changes the
// application at once and queues a typed action in the outbox; a later frame applies that to the
// state's document, from which the settings are read back.
const SemanticAction kActivate{SemanticActionKind::Activate, std::nullopt};
const SemanticAction kFocus{SemanticActionKind::Focus, std::nullopt};
const SemanticAction kPress{SemanticActionKind::Press, std::nullopt};

// Owns what a frame needs. The harness is built on state and the application, so it is declared
// after them and destroyed before them.
struct Harnessed {
    vesk_ui::State state = vesk_ui::State::create();
    std::unique_ptr<GitClientApp> app;
    // Optional so that the constructor body can register the settings handler before the harness
    // is built.
    std::optional<vesk_ui::FrameHarness> harness;

    explicit Harnessed(std::unique_ptr<GitClientApp> a, double width = 1280, double height = 800)
        : app(std::move(a)) {
        register_setting_handler(state.registry());
        harness.emplace(vesk_ui::FrameHarness::new_with_theme(state, *app, width, height, vesk_ui::Theme{}));
        // Draws once so that there are controls for the first semantic action to land on.
        harness->frame();
    }
};

TEST(DispatchSemantic, InputsTakeFocusOrTheirOwnActions) {
    Harnessed h(std::make_unique<GitClientApp>(sample_snapshot()));
    GitClientApp& app = *h.app;
    const std::pair<const char*, FocusedInput> inputs[] = {
        {"git.open-path", FocusedInput::Path},
        {"git.commit-message", FocusedInput::Commit},
        {"git.new-branch-name", FocusedInput::Branch},
    };
    for (const auto& [id, input] : inputs) {
        SCOPED_TRACE(id);
        // Focus is cleared before both actions, so the second check cannot pass on the focus left
        // by the first.
        app.set_focus(FocusedInput::None);
        EXPECT_TRUE(app.perform_semantic_action(id, kFocus));
        EXPECT_EQ(app.focused_input, input);
        app.set_focus(FocusedInput::None);
        EXPECT_TRUE(app.perform_semantic_action(id, kActivate));
        EXPECT_EQ(app.focused_input, input);
    }
    // Other actions go to the widget itself.
    EXPECT_TRUE(app.perform_semantic_action("git.commit-message",
                                            SemanticAction{SemanticActionKind::SetValue, std::string("Typed")}));
    // SetValue replaced the text through the widget, without going through focus.
    EXPECT_EQ(app.commit_input.text(), "Typed");

    // Elsewhere only plain activate and press count.
    EXPECT_FALSE(app.perform_semantic_action("git.screen.history", kFocus));
    EXPECT_FALSE(app.perform_semantic_action("git.screen.history",
                                             SemanticAction{SemanticActionKind::Activate, std::string("x")}));
    // Both refused actions named the history button, and neither switched the screen.
    EXPECT_EQ(app.screen, Screen::Changes);
    EXPECT_FALSE(app.perform_semantic_action("git.no-such-control", kActivate));
}

TEST(DispatchSemantic, ActivationPressesTheControlOfTheLastFrame) {
    Harnessed h(std::make_unique<GitClientApp>(sample_snapshot()));
    GitClientApp& app = *h.app;
    EXPECT_TRUE(app.perform_semantic_action("git.screen.history", kPress));
    EXPECT_EQ(app.screen, Screen::History);
    // The screen has changed since the last frame, so it is drawn again before the next control is
    // activated.
    h.harness->frame();
    EXPECT_TRUE(app.perform_semantic_action("git.screen.branches", kActivate));
    EXPECT_EQ(app.screen, Screen::Branches);
}

TEST(DispatchSemantic, EmptyBranchNameButtonDoesNothing) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    auto app = app_test::open_app(dir.path());
    ASSERT_TRUE(app);
    // Set before Harnessed draws its first frame, so that the button for creating a branch is in
    // it.
    app->set_screen(Screen::Branches);
    Harnessed h(std::move(app));
    const std::string branches = test_support::git(dir.path(), {"branch", "--list"});
    // True means that the control was found and pressed, not that a branch was made. Unlike the
    // CreateBranch operation, which fails on a blank name, the button leaves no message.
    EXPECT_TRUE(h.app->perform_semantic_action("git.create-branch", kActivate));
    EXPECT_FALSE(h.app->status_message);
    EXPECT_EQ(test_support::git(dir.path(), {"branch", "--list"}), branches);
}

TEST(DispatchSemantic, OpenRepositoryFromTheEmptyState) {
    TempDir dir;
    app_test::make_base_repo(dir.path());
    Harnessed h(GitClientApp::no_repository_state());
    GitClientApp& app = *h.app;
    // Without a repository there is no resource to describe; the tree appears once one has been
    // opened.
    EXPECT_FALSE(app.resource_tree());
    app.path_input.set_text(dir.str());
    EXPECT_TRUE(app.perform_semantic_action("git.open-repository", kActivate));
    // Opening reads in the background, so the checks below must wait for that read.
    app.settle_reload();
    EXPECT_FALSE(app.no_repository);
    ASSERT_TRUE(app.repository_path);
    ASSERT_TRUE(app.resource_tree());
    EXPECT_EQ(app.resource_tree()->kind, "git_client.repo");
    // With a repository open the empty state's button is gone.
    h.harness->frame();
    // Needs the frame just drawn: the one before it still showed the empty state, with this button
    // on it.
    EXPECT_FALSE(app.perform_semantic_action("git.open-repository", kActivate));
}

TEST(DispatchSettings, HeaderFlipsTravelThroughTypedDispatch) {
    Harnessed h(std::make_unique<GitClientApp>(sample_snapshot()));
    GitClientApp& app = *h.app;
    // Scrolled away from zero to show that a layout flip returns the diff to its top.
    app.diff_scroll = 80.0;
    app.flip_diff_layout();
    EXPECT_TRUE(app.settings.split);
    EXPECT_EQ(app.diff_scroll, 0.0);
    // The flip is already visible in app.settings, but it reaches the document only through this
    // queued action.
    ASSERT_EQ(app.outbox.pending_count(), 1u);
    app.flip_syntax_highlight();
    EXPECT_FALSE(app.settings.syntax_highlight);

    // Taking the actions empties the outbox, so they are pushed back below after being inspected;
    // otherwise the frames would have nothing to apply.
    auto queued = app.outbox.take_pending();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].action.kind, "git_client.action");
    // Decoded rather than compared as text, so the check does not depend on how the payload is
    // laid out.
    EXPECT_EQ(decode_action(queued[0].action.payload).value(), GitClientAction{GitClientAction::SetDiffLayout{"split"}});
    EXPECT_EQ(queued[0].context.app_name, "Git");
    EXPECT_TRUE(queued[0].context.app_id.ends_with(".Git"));
    EXPECT_EQ(queued[0].context.title, "Set diff layout");
    EXPECT_EQ(decode_action(queued[1].action.payload).value(),
              GitClientAction{GitClientAction::SetSyntaxHighlight{false}});
    for (auto& typed : queued) app.outbox.push(std::move(typed));

    // The next frame applies them to the document and reads the document back.
    h.harness->frame();
    h.harness->frame();
    const ViewSettings stored = read_settings(h.state.document());
    EXPECT_TRUE(stored.split);
    EXPECT_FALSE(stored.syntax_highlight);
    // After the round trip the application and the document agree, so reading back did not undo
    // the flips.
    EXPECT_EQ(app.settings, stored);
    const auto tree = app.resource_tree();
    ASSERT_TRUE(tree);
    ASSERT_FALSE(tree->actions.empty());
    // Split is on while the label says unified: it names the layout the action would switch to,
    // not the current one.
    EXPECT_EQ(tree->actions[0].label, "Diff layout: unified");
}

TEST(DispatchSettings, ForcedLayoutShowsWithoutTouchingTheStoredChoices) {
    auto app = std::make_unique<GitClientApp>(sample_snapshot());
    app->settings.split = true;
    // Marks the split above as imposed for this run, so the stored value must neither replace it
    // nor be overwritten by it.
    app->layout_forced = true;
    vesk_ui::State state = vesk_ui::State::create();
    register_setting_handler(state.registry());
    // Differs from the settings expected in the application only in the first value, split: false
    // is stored while true is shown.
    write_settings(ViewSettings{false, true, false, true}, state.document());
    auto harness = vesk_ui::FrameHarness::new_with_theme(state, *app, 800, 600, vesk_ui::Theme{});
    // Repeated so that a write or a read-back happening only on a later frame would be caught too.
    for (int frame = 0; frame < 3; ++frame) {
        harness.frame();
        EXPECT_EQ(read_settings(state.document()), (ViewSettings{false, true, false, true}));
        EXPECT_EQ(app->settings, (ViewSettings{true, true, false, true}));
    }
    EXPECT_TRUE(app->settings_synced);
    // The user's own flip is stored, and the forced layout no longer applies.
    app->flip_diff_layout();
    harness.frame();
    // The flip starts from the forced value, so true becomes false.
    EXPECT_FALSE(app->settings.split);
    EXPECT_FALSE(read_settings(state.document()).split);
    // The document held false from the start, so the first flip alone does not prove a write.
    // Flipping back to true does, as that value was never stored before.
    app->flip_diff_layout();
    harness.frame();
    EXPECT_TRUE(read_settings(state.document()).split);
}

}  // namespace
