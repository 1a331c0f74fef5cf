// The semantic tree as Qt accessibility presents it, and presses through it.
#include <gtest/gtest.h>

#include "framework/headless/frame_harness.hpp"
#include "framework/widget/semantic.hpp"
#include "probe_app.hpp"

namespace {

using namespace vesk_ui;

// Binds two controls to a root that already holds a child. Exactly two children come out, so the
// bindings replace the old list instead of adding to it.
TEST(SemanticBindings, ChildrenCarryIdsAndBounds) {
    a11y::AccessNode root(a11y::role::kWindow, "Root");
    root.children.push_back(a11y::AccessNode(a11y::role::kLabel, "stale"));
    const Rect r{1, 2, 3, 4};
    // "a" is built with bounds 9, 9, 9, 9 but comes out with r: the binding's rectangle wins over
    // the node's own.
    auto tree = widget::semantic_action_bindings(
        std::move(root), {{"a", r, a11y::AccessNode(a11y::role::kButton, "A", {}, {9, 9, 9, 9})},
                          {"b", {}, a11y::AccessNode(a11y::role::kTab, "B", {}, {}, true)}});
    ASSERT_EQ(tree.children.size(), 2u);
    EXPECT_EQ(tree.children[0].id, "a");
    EXPECT_EQ(tree.children[0].bounds, r);
    EXPECT_EQ(tree.children[1].label, "B");
    EXPECT_TRUE(tree.children[1].selected);
    // The lookup points into the tree itself, not at a copy, so the result is good only while the
    // tree stays alive and its children are not reallocated.
    EXPECT_EQ(a11y::find_by_id(tree, "b"), &tree.children[1]);
    EXPECT_EQ(a11y::find_by_id(tree, "c"), nullptr);
}

TEST(QtAccessibility, RolesLabelsStatesAndPress) {
    State state = State::create();
    fw_test::ProbeApp app;
    auto h = FrameHarness::new_with_theme(state, app, 480, 260, Theme::Light);
    h.frame();
    // Set after the frame was drawn, yet the root read next reports "topic": values are taken when
    // asked for, not when painted.
    app.name.set_text("topic");
    const AccessibleInfo root = h.accessible_root();
    EXPECT_EQ(root.role, "window");
    EXPECT_EQ(root.name, "Probe");
    EXPECT_EQ(root.description, "A probe");
    // The checks below index up to 4, so a wrong count has to end the test here.
    ASSERT_EQ(root.children.size(), 5u);

    const auto& message = root.children[0];
    EXPECT_EQ(message.role, "editable text");
    EXPECT_EQ(message.name, "Message");
    EXPECT_EQ(message.bounds, (Rect{20, 20, 260, 120}));
    const auto& name = root.children[1];
    EXPECT_EQ(name.name, "Name");
    EXPECT_EQ(name.value, "topic");
    EXPECT_EQ(name.actions, std::vector<std::string>{"SetFocus"});
    const auto& button = root.children[2];
    EXPECT_EQ(button.role, "button");
    EXPECT_EQ(button.name, "Press me");
    EXPECT_EQ(button.bounds, app.button_rect);
    EXPECT_NE(std::find(button.actions.begin(), button.actions.end(), "Press"), button.actions.end());
    EXPECT_EQ(root.children[3].role, "status bar");
    EXPECT_EQ(root.children[3].value, "3 pending changes");
    EXPECT_EQ(root.children[4].role, "page tab");
    EXPECT_TRUE(root.children[4].selected);

    // The path holds child indices from the root, so {2} is the button. Both presses count;
    // neither is merged with the other.
    EXPECT_TRUE(h.accessible_do_action({2}, "Press"));
    EXPECT_TRUE(h.accessible_do_action({2}, "Press"));
    EXPECT_EQ(app.presses, 2);
    EXPECT_TRUE(h.accessible_do_action({1}, "SetFocus"));
    EXPECT_TRUE(app.name.is_focused());
    // Reads the root again because `root` is a snapshot taken before the focus moved.
    EXPECT_TRUE(h.accessible_root().children[1].focused);
    // A status line has no press; an index past the end is nothing.
    EXPECT_FALSE(h.accessible_do_action({3}, "Press"));
    // The root has children 0 to 4, so 7 names none and the call answers false.
    EXPECT_FALSE(h.accessible_do_action({7}, "Press"));

    // Hidden controls leave the tree.
    app.name.apply_layout_external({});
    // The empty rectangle given to the name field takes it out: five children become four.
    EXPECT_EQ(app.semantic_tree().children.size(), 4u);
}

// Each refresh reports the difference from the refresh before it, so the order of change, frame
// and refresh matters throughout.
TEST(QtAccessibility, RefreshTellsWhatChangedAndDropsControlsThatLeft) {
    State state = State::create();
    fw_test::ProbeApp app;
    auto h = FrameHarness::new_with_theme(state, app, 480, 260, Theme::Light);
    h.frame();
    // Nothing was reported earlier, so the first refresh counts both the name and the controls as
    // new.
    const auto first = h.accessible_refresh();
    EXPECT_TRUE(first.name);
    EXPECT_TRUE(first.controls);

    // A frame that changes no control (a hover) is no news.
    app.hovered = true;
    h.frame();
    const auto hover = h.accessible_refresh();
    EXPECT_FALSE(hover.name);
    EXPECT_FALSE(hover.controls);

    // A control's value changes, once.
    app.name.set_text("topic");
    h.frame();
    EXPECT_TRUE(h.accessible_refresh().controls);
    // The refresh just above used up the change; with nothing new since, the second one is quiet.
    EXPECT_FALSE(h.accessible_refresh().controls);

    // The button leaves: its interface goes, the controls that stay keep theirs.
    const unsigned button = h.accessible_child_handle(2);
    // Both handles are taken while the button is still shown, with the status line at index 3.
    // Zero would mean no handle, hence the asserts.
    const unsigned status = h.accessible_child_handle(3);
    ASSERT_NE(button, 0u);
    ASSERT_NE(status, 0u);
    app.show_button = false;
    h.frame();
    const auto left = h.accessible_refresh();
    EXPECT_TRUE(left.controls);
    EXPECT_FALSE(left.name);
    EXPECT_FALSE(h.accessible_handle_alive(button));
    EXPECT_TRUE(h.accessible_handle_alive(status));
    // With the button gone the status line moves from index 3 to 2 but keeps its handle: handles
    // follow the control, not its position.
    EXPECT_EQ(h.accessible_child_handle(2), status);
    EXPECT_EQ(h.accessible_root().children.size(), 4u);
}

}  // namespace
