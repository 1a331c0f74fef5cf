// Text inputs edited through the headless harness by key and pointer events.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/headless/frame_harness.hpp"
#include "framework/text_render.hpp"
#include "probe_app.hpp"

namespace {

using namespace vesk_ui;
using event::Key;
using fw_test::ProbeApp;

constexpr event::Modifiers kCtrl{false, true, false, false};
constexpr event::Modifiers kShift{true, false, false, false};
constexpr event::Modifiers kCtrlShift{true, true, false, false};

class TextInputTest : public ::testing::Test {
protected:
    State state = State::create();
    ProbeApp app;
    FrameHarness h = FrameHarness::new_with_theme(state, app, 480, 260, Theme::Light);

    void SetUp() override { h.frame(); }
    // Message input: inner text starts at x 30, first line around y 36.
    void focus_message() { ASSERT_TRUE(h.click(200, 100)); }
    void focus_name() { ASSERT_TRUE(h.click(200, 156)); }
};

TEST_F(TextInputTest, TypingUndoesWordByWordAndRedoes) {
    focus_message();
    ASSERT_TRUE(app.message.is_focused());
    h.type_text("hello world");
    EXPECT_EQ(app.message.text(), "hello world");
    h.key(Key::Character, kCtrl, "z");
    EXPECT_EQ(app.message.text(), "hello");
    h.key(Key::Character, kCtrl, "z");
    EXPECT_EQ(app.message.text(), "");
    EXPECT_FALSE(app.message.undo());
    h.key(Key::Character, kCtrlShift, "z");
    EXPECT_EQ(app.message.text(), "hello");
    h.key(Key::Character, kCtrl, "y");
    EXPECT_EQ(app.message.text(), "hello world");
    // A new edit after undo drops the redo history.
    h.key(Key::Character, kCtrl, "z");
    h.type_text("!");
    EXPECT_EQ(app.message.text(), "hello!");
    EXPECT_FALSE(app.message.redo());
}

TEST_F(TextInputTest, KeyboardSelectionWithClipboard) {
    focus_name();
    h.type_text("alpha beta");
    h.key(Key::Left, kCtrlShift);
    EXPECT_EQ(app.name.selected_text(), "beta");
    h.key(Key::Character, kCtrl, "x");
    EXPECT_EQ(app.name.text(), "alpha ");
    h.key(Key::Home);
    EXPECT_EQ(app.name.caret(), 0u);
    h.key(Key::Character, kCtrl, "v");
    EXPECT_EQ(app.name.text(), "betaalpha ");
    EXPECT_EQ(app.name.caret(), 4u);
    // Shift+Right twice selects two characters; copy leaves the text alone.
    h.key(Key::Right, kShift);
    h.key(Key::Right, kShift);
    EXPECT_EQ(app.name.selected_text(), "al");
    h.key(Key::Character, kCtrl, "c");
    h.key(Key::End);
    h.key(Key::Character, kCtrl, "v");
    EXPECT_EQ(app.name.text(), "betaalpha al");
    h.key(Key::Character, kCtrl, "a");
    h.key(Key::Backspace);
    EXPECT_EQ(app.name.text(), "");
    h.key(Key::Character, kCtrl, "z");
    EXPECT_EQ(app.name.text(), "betaalpha al");
}

TEST_F(TextInputTest, PasteIntoSingleLineJoinsLines) {
    focus_message();
    h.type_text("one\ntwo");
    h.key(Key::Character, kCtrl, "a");
    h.key(Key::Character, kCtrl, "c");
    focus_name();
    h.key(Key::Character, kCtrl, "v");
    EXPECT_EQ(app.name.text(), "one two");
}

TEST_F(TextInputTest, WordMovementAndDeletion) {
    focus_name();
    h.type_text("git commit --amend");
    h.key(Key::Left, kCtrl);
    h.key(Key::Left, kCtrl);
    h.key(Key::Backspace, kCtrl);
    EXPECT_EQ(app.name.text(), "git --amend");
    h.key(Key::Delete, kCtrl);
    EXPECT_EQ(app.name.text().rfind("git ", 0), 0u);
    EXPECT_LT(app.name.text().size(), std::string("git --amend").size());
}

TEST_F(TextInputTest, LineMovementInMultiLineText) {
    focus_message();
    h.type_text("first line\nsecond line");
    EXPECT_EQ(app.message.text(), "first line\nsecond line");
    h.key(Key::Home);
    EXPECT_EQ(app.message.caret(), 11u);
    h.key(Key::Up);
    EXPECT_EQ(app.message.caret(), 0u);
    h.key(Key::End);
    EXPECT_EQ(app.message.caret(), 10u);
    h.key(Key::Down, kShift);
    EXPECT_EQ(app.message.selection_anchor(), 10u);
    EXPECT_GT(app.message.caret(), 11u);
    h.key(Key::End, kCtrl);
    EXPECT_EQ(app.message.caret(), app.message.text().size());
}

TEST_F(TextInputTest, EnterSubmitsAndShiftEnterBreaksTheLine) {
    focus_message();
    h.type_text("a");
    h.key(Key::Enter, kShift);
    h.type_text("b");
    EXPECT_EQ(app.message.text(), "a\nb");
    EXPECT_EQ(app.submits, 0);
    h.key(Key::Enter);
    EXPECT_EQ(app.submits, 1);
    EXPECT_EQ(app.message.text(), "a\nb");
    focus_name();
    h.type_text("x");
    h.key(Key::Enter, kShift);
    EXPECT_EQ(app.submits, 2);
    EXPECT_EQ(app.name.text(), "x");
}

TEST_F(TextInputTest, PointerPlacesCaretSelectsWordsAndDrags) {
    app.message.set_text("one two three");
    h.frame();
    text_render::TextRenderer tr;
    const double x0 = 30.0;  // inner left edge of the message input
    const double y = 36.0;
    const double in_two = x0 + tr.measure("one tw", 13.0f).width;
    ASSERT_TRUE(h.click(in_two, y, 2));
    EXPECT_EQ(app.message.selected_text(), "two");

    ASSERT_TRUE(h.click(x0 + 1, y));
    EXPECT_EQ(app.message.caret(), 0u);
    EXPECT_EQ(app.message.selected_text(), "");

    const double after_three = x0 + tr.measure("one two three", 13.0f).width + 20;
    ASSERT_TRUE(h.drag(x0 + tr.measure("one ", 13.0f).width + 0.5, y, after_three, y));
    EXPECT_EQ(app.message.selected_text(), "two three");

    ASSERT_TRUE(h.click(x0 + 5, y, 3));
    EXPECT_EQ(app.message.selected_text(), "one two three");
    // Shift+click extends from the caret.
    ASSERT_TRUE(h.click(x0 + 1, y));
    ASSERT_TRUE(h.send(event::PointerButtonEvent{{in_two, y}, event::PointerButton::Primary, true, 1, kShift}));
    EXPECT_EQ(app.message.selected_text(), "one tw");
}

TEST_F(TextInputTest, InputMethodCompositionCommitsText) {
    focus_name();
    h.type_text("x");
    ASSERT_TRUE(h.send(event::ImePreedit{"ni", 2}));
    EXPECT_EQ(app.name.preedit(), "ni");
    EXPECT_EQ(app.name.text(), "x");
    h.frame();  // drawing with a composition must not disturb the text
    ASSERT_TRUE(h.send(event::TextCommit{"你"}));
    ASSERT_TRUE(h.send(event::ImePreedit{"", 0}));
    EXPECT_EQ(app.name.preedit(), "");
    EXPECT_EQ(app.name.text(), "x你");
    EXPECT_EQ(app.name.caret(), std::string("x你").size());
    h.key(Key::Backspace);
    EXPECT_EQ(app.name.text(), "x");
}

TEST_F(TextInputTest, FocusLossCommitsPendingComposition) {
    focus_name();
    ASSERT_TRUE(h.send(event::ImePreedit{"abc", 3}));
    h.click(440, 240);  // elsewhere
    EXPECT_FALSE(app.name.is_focused());
    EXPECT_EQ(app.name.text(), "abc");
}

TEST_F(TextInputTest, AccessibilityAndSemanticActions) {
    app.name.set_text("feature");
    h.frame();
    auto node = app.name.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, 25);
    EXPECT_EQ(node->label, "Name");
    EXPECT_EQ(node->value, "feature");
    EXPECT_EQ(node->bounds, app.name.rect());
    EXPECT_TRUE(h.perform_semantic_action("probe.name", {SemanticActionKind::Focus, std::nullopt}));
    EXPECT_TRUE(app.name.is_focused());
    EXPECT_TRUE(h.perform_semantic_action("probe.name", {SemanticActionKind::SetValue, "bugfix"}));
    EXPECT_EQ(app.name.text(), "bugfix");
    EXPECT_TRUE(app.name.undo());
    EXPECT_EQ(app.name.text(), "feature");
    app.name.apply_layout_external({});
    EXPECT_FALSE(app.name.accessibility());
}

TEST_F(TextInputTest, FocusedInputShowsCaretAndRingUnfocusedDoesNot) {
    const Rgba8 before = h.pixel(20, 60);  // left edge of the message input
    focus_message();
    EXPECT_TRUE(app.message.caret_visible());
    const Rgba8 after = h.pixel(20, 60);
    EXPECT_NE(before, after) << "focus ring missing";
}

TEST_F(TextInputTest, MultiLineTextScrollsByWholeLinesAndTheWheelStaysPut) {
    focus_message();
    // Line i holds i + 1 letters, so the width of its ink tells which line shows on top.
    for (int i = 0; i < 8; ++i) {
        if (i > 0) h.key(Key::Enter, kShift);
        h.type_text(std::string(std::size_t(i + 1), 'M'));
    }
    h.frame();
    // Inner area of the input at {20, 20, 260, 120}: 10 in from the sides, 8 from top and bottom.
    const double pitch = text_render::TextRenderer().line_height(TextStyle{}, 13.0f);
    const int whole = int((100.0 - 16.0 + 0.5) / pitch);
    ASSERT_GE(whole, 2);
    const Rgba8 ground = h.pixel(250, 110);
    // The rightmost inked x in rows [y0, y1), or 0 when there is no ink.
    const auto ink_right = [&](int y0, int y1) {
        int right = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 30; x < 240; ++x) {
                if (h.pixel(x, y) != ground) right = std::max(right, x);
            }
        }
        return right;
    };
    const int top_band_end = int(28.0 + pitch) - 1;
    const int below_last = int(std::ceil(28.0 + whole * pitch)) + 1;
    // The caret's line is whole and so is the top one: nothing of a cut line shows under the last whole one.
    const int top_at_end = ink_right(29, top_band_end);
    EXPECT_GT(top_at_end, 0);
    EXPECT_EQ(ink_right(below_last, 112), 0);

    // The wheel scrolls back by whole lines, and the view stays there while the caret does not move.
    h.wheel_lines(100, 60, 1);
    h.frame();
    const int top_after_wheel = ink_right(29, top_band_end);
    EXPECT_GT(top_after_wheel, 30);
    EXPECT_LT(top_after_wheel, top_at_end);
    EXPECT_EQ(ink_right(below_last, 112), 0);
    h.frame();
    EXPECT_EQ(ink_right(29, top_band_end), top_after_wheel);
    // Typing brings the caret's line back into view.
    h.type_text("M");
    h.frame();
    EXPECT_EQ(ink_right(29, top_band_end), top_at_end);
}

}  // namespace
