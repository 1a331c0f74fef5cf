/*
 * Turns window events into changes of the app's state. handle_event picks a handler by the kind of
 * event; pointer positions are divided by the scale and tested against the rectangles the last
 * paint stored in app.views. Presses that miss the text inputs and scrollbars go on to press,
 * which tries its targets in a fixed order. Keys pass through a similar chain: palette,
 * window-wide shortcuts, focused input, history filter, then the screen. A true result means the
 * event was used.
 */
#include <algorithm>
#include <variant>

#include "app/git_client_app.hpp"
#include "app/history_work.hpp"
#include "framework/clipboard.hpp"
#include "views/history_view.hpp"
#include "views/command_palette.hpp"
#include "views/diff_view.hpp"
#include "views/root_focus.hpp"
#include "views/root_keys.hpp"
#include "views/root_view.hpp"
#include "views/scrollbar.hpp"

namespace git_client {
namespace {

namespace ev = vesk_ui::event;

// Distance for one wheel line, in layout units. An event of -3 lines gives a delta of -108, which
// the handlers subtract, so the view moves 108 down.
constexpr double kWheelLine = 36.0;

void forward_to_inputs(GitClientApp& app, const ev::Event& event, double scale) {
    app.commit_input.handle_event(event, scale);
    app.branch_input.handle_event(event, scale);
    app.path_input.handle_event(event, scale);
    if (history_filter_open(app)) app.history_work->filter.input.handle_event(event, scale);
}

// Keys while the commit filter is open on History: Escape closes it, the
// arrows move through the matches, everything else edits the filter text.
bool on_filter_key(GitClientApp& app, const ev::KeyEvent& key, const ev::Event& event, double scale) {
    auto& input = app.history_work->filter.input;
    if (!key.pressed) return input.handle_event(event, scale);
    switch (key.key) {
        case ev::Key::Escape: close_history_filter(app); return true;
        case ev::Key::Down: move_listed_selection(app, 1); return true;
        case ev::Key::Up: move_listed_selection(app, -1); return true;
        default: break;
    }
    // With text selected in the filter, Ctrl+C goes to the input. With none selected the key is
    // declined, so on_key carries on to its own Ctrl+C case.
    if (key.key == ev::Key::Character && key.modifiers.ctrl && (key.text == "c" || key.text == "C") &&
        input.selected_text().empty()) {
        return false;  // copies the selected commit's id below
    }
    return input.handle_event(event, scale);
}

// Null means no input has the focus. The history filter's input is not among these, so callers
// that serve it test history_filter_open as well.
TextInput* focused(GitClientApp& app) {
    switch (app.focused_input) {
        case FocusedInput::Commit: return &app.commit_input;
        case FocusedInput::Branch: return &app.branch_input;
        case FocusedInput::Path: return &app.path_input;
        case FocusedInput::None: break;
    }
    return nullptr;
}

// The two-press discard: any press that is not on a shown discard control
// disarms a pending confirmation.
void disarm_unless_on_discard(GitClientApp& app, double x, double y) {
    if (app.pending_discard.is_none()) return;
    const auto& caches = app.views;
    // While the pane lies over the screen, the discard controls keep their stored rectangles
    // underneath it, so a press at those places counts as a press elsewhere and disarms.
    if (!overlay_navigation_open(app)) {
        if (caches.discard_file_button.contains(x, y)) return;
        for (const auto& target : caches.hunk_targets) {
            if (target.discard && target.rect.contains(x, y)) return;
        }
    }
    app.pending_discard = PendingDiscard::none();
}

bool press_recent(GitClientApp& app, double x, double y) {
    for (const auto& [path, rect] : app.views.recent_targets) {
        if (!rect.contains(x, y)) continue;
        const std::string chosen = path;  // the list is rebuilt by the next frame
        app.open_recent_repository(chosen);
        return true;
    }
    return false;
}

bool on_pointer_move(GitClientApp& app, const ev::PointerMove& move, const ev::Event& event, double scale) {
    const double x = move.position.x / scale, y = move.position.y / scale;
    app.views.pointer = vesk_ui::Point{x, y};
    // Only y is passed, so a scrollbar drag goes on however far the pointer strays sideways. While
    // it lasts, hovering, line choice and the inputs do not see the moves.
    if (drag_scrollbar(app, y)) return true;
    if (app.views.choosing_lines && app.screen == Screen::Changes) drag_line_choice(app, y);
    if (app.screen == Screen::Changes) hover_diff(app, x, y);
    if (app.screen == Screen::Branches) hover_branches(app, x, y);
    forward_to_inputs(app, event, scale);
    return true;
}

bool on_pointer_button(GitClientApp& app, const ev::PointerButtonEvent& button, const ev::Event& event,
                       double scale) {
    if (button.button != ev::PointerButton::Primary) return false;
    // A release ends both kinds of drag wherever it happens, even over the palette; otherwise
    // later moves would go on scrolling or choosing lines.
    if (!button.pressed) {
        end_scrollbar_drag(app);
        app.views.choosing_lines = false;
        forward_to_inputs(app, event, scale);
        return true;
    }
    const double x = button.position.x / scale, y = button.position.y / scale;
    auto& caches = app.views;
    if (app.palette.open) {
        press_palette(app, x, y);
        return true;
    }
    if (app.no_repository) {
        // press_recent opens the repository as part of its test, which is why its branch below has
        // nothing left to do.
        if (caches.open_button.contains(x, y)) {
            app.open_from_path_input();
        } else if (press_recent(app, x, y)) {
        } else if (caches.path_input.contains(x, y)) {
            app.set_focus(FocusedInput::Path);
            app.path_input.handle_event(event, scale);
        } else {
            app.set_focus(FocusedInput::None);
        }
        return true;
    }
    if (app.screen == Screen::Changes && caches.commit_input.contains(x, y)) {
        // This branch returns before root_view::press, where a pending discard is otherwise
        // disarmed, so it has to do that itself.
        app.pending_discard = PendingDiscard::none();
        app.set_focus(FocusedInput::Commit);
        app.commit_input.handle_event(event, scale);
        return true;
    }
    if (app.screen == Screen::Branches && caches.branch_input.contains(x, y)) {
        app.set_focus(FocusedInput::Branch);
        app.branch_input.handle_event(event, scale);
        return true;
    }
    app.set_focus(FocusedInput::None);
    app.focus_zone = FocusZone::None;
    // The scrollbar is tried before the content, so a press on it does not also pick the row
    // beneath. With the shortcut list shown it is skipped, since that press may only close the
    // list.
    if (!app.shortcuts_shown && press_scrollbar(app, x, y)) return true;
    // press takes only a position, so the Shift state travels beside it in this flag. It is
    // cleared right after, so a direct call to press does not inherit it.
    caches.press_extends = button.modifiers.shift;
    root_view::press(app, x, y);
    caches.press_extends = false;
    return true;
}

}  // namespace

// How far the diff can scroll: the height of its rows plus 8 of space at the end, less what the
// window leaves below the header and file bar. Rows of 2000 in a window of 800 with a header of 60
// and a file bar of 40 give 2008 - 700 = 1308. A diff that fits, or no selected diff, gives 0.
double max_diff_scroll(const GitClientApp& app, double window_height, double header_height) {
    const FileDiff* diff = app.selected_diff();
    const auto& caches = app.views;
    // Split layout shows a removed line and its added partner in one row.
    const double height =
        diff ? diff_rows_height(caches.diff_rows, *diff, app.settings.split,
                                app.settings.wrap_lines ? caches.diff_wrap_columns : 0, caches.diff_row_height)
             : 0.0;
    return std::max(height + 8.0 - (window_height - header_height - caches.file_bar_height), 0.0);
}

// 100 commits at a pitch of 50 in a window of 800 with a header of 60 give 5008 - 740 = 4268. An
// open filter bar takes its height from the view, so it raises the limit by the same amount.
double max_commit_list_scroll(const GitClientApp& app, double window_height, double header_height) {
    const double bar = history_filter_open(app) ? kFilterBarHeight : 0.0;
    return std::max(double(listed_commits(app).size()) * app.views.commit_row_pitch + 8.0 -
                        (window_height - header_height - bar),
                    0.0);
}

namespace {

bool on_wheel(GitClientApp& app, const ev::Wheel& wheel, double scale) {
    if (app.palette.open) return true;
    if (app.no_repository) return false;
    // Line units are multiplied, pixel units are brought to layout units: 3 lines become 108, and
    // 108 pixels at scale 2 become 54.
    const double delta = wheel.unit == ev::WheelUnit::Line ? wheel.dy * kWheelLine : wheel.dy / scale;
    const double x = wheel.position.x / scale;
    if (app.screen == Screen::Branches) return scroll_branch_card(app, x, wheel.position.y / scale, delta);
    const Rect w = app.views.window;
    const double H = w.height();
    const double header = app.views.header_height;
    const bool open = navigation_open(app);
    if (app.screen == Screen::Changes) {
        if (open && x < w.x0 + kPaneWidth) {
            app.pane_scroll = std::clamp(app.pane_scroll - delta, 0.0, app.views.pane_scroll_limit);
        } else if (wheel.modifiers.shift || wheel.dx != 0.0) {
            // Sideways: Shift with the wheel, or a touchpad's horizontal motion.
            const double dx = wheel.dx != 0.0 ? wheel.dx : wheel.dy;
            const double sideways = wheel.unit == ev::WheelUnit::Line ? dx * kWheelLine : dx / scale;
            app.diff_hscroll = std::clamp(app.diff_hscroll - sideways, 0.0, app.views.diff_hscroll_limit);
        } else {
            app.diff_scroll =
                std::clamp(app.diff_scroll - delta, 0.0, std::max(max_diff_scroll(app, H, header), 0.0));
        }
        return true;
    }
    // Where the wheel passes from the list to the detail: the pane's width when narrow, otherwise
    // 56% of the window with a floor of 420. A window 1000 wide gives 560; one 700 wide gives 420,
    // not 392.
    const double list_edge = app.is_narrow() ? w.x0 + kPaneWidth : w.x0 + std::max(0.56 * w.width(), 420.0);
    if (open && x < list_edge) {
        app.commit_list_scroll = std::clamp(app.commit_list_scroll - delta, 0.0,
                                            std::max(max_commit_list_scroll(app, H, header), 0.0));
    } else {
        app.commit_detail_scroll = std::clamp(app.commit_detail_scroll - delta, 0.0, app.views.detail_scroll_limit);
    }
    return true;
}

bool on_key(GitClientApp& app, const ev::KeyEvent& key, const ev::Event& event, double scale) {
    if (!key.pressed) {
        if (auto* input = focused(app)) return input->handle_event(event, scale);
        return false;
    }
    if (app.palette.open) return palette_key(app, key);
    if (key.key == ev::Key::Character && key.modifiers.ctrl && !key.modifiers.alt &&
        (key.text == "k" || (key.modifiers.shift && (key.text == "p" || key.text == "P")))) {
        open_palette(app);
        return app.palette.open;
    }
    if (key.key == ev::Key::Character && key.modifiers.ctrl && !key.modifiers.alt &&
        (key.text == "o" || key.text == "O")) {
        app.choose_another_repository();
        return true;
    }
    if (key.key == ev::Key::Escape && app.choosing_repository) {
        app.cancel_choosing_repository();
        return true;
    }
    if (auto* input = focused(app)) {
        // Tab leaves the message box only if cycle_focus reports success; otherwise, and in the
        // other inputs, it goes on as an ordinary key.
        if (key.key == ev::Key::Tab && app.focused_input == FocusedInput::Commit && cycle_focus(app, key.modifiers.shift)) {
            return true;
        }
        if (key.key == ev::Key::Escape) {
            app.set_focus(FocusedInput::None);
            return true;
        }
        if (input->is_submit_key(key)) {
            switch (app.focused_input) {
                case FocusedInput::Commit: app.commit_from_input(); break;
                case FocusedInput::Branch: app.create_branch_from_input(); break;
                case FocusedInput::Path: app.open_from_path_input(); break;
                case FocusedInput::None: break;
            }
            return true;
        }
        // The chain ends here while an input has the focus, even for a key it declines, so letters
        // such as d do not act as shortcuts while typing.
        return input->handle_event(event, scale);
    }
    if (app.no_repository) return false;
    // Without a focused input the open filter takes keys first, so typed letters go to it. Keys it
    // declines fall through to those below.
    if (history_filter_open(app) && on_filter_key(app, key, event, scale)) return true;
    if (app.screen == Screen::History && key.pressed && key.key == ev::Key::Character && key.modifiers.ctrl &&
        !key.modifiers.alt && (key.text == "f" || key.text == "F")) {
        open_history_filter(app);
        return true;
    }
    if (key.key == ev::Key::Tab) return cycle_focus(app, key.modifiers.shift);
    // The focused button goes before the screen keys, because Space and Enter would otherwise
    // stage or unstage the selected file.
    if (press_focused_button(app, key)) return true;
    if (handle_screen_key(app, key)) return true;
    const bool overlay = overlay_navigation_open(app);
    switch (key.key) {
        case ev::Key::Escape:
            if (!overlay) return false;
            app.close_pane();
            return true;
        // Reached on Changes when the diff does not hold the keyboard, and with the overlay pane
        // open, since handle_screen_key declines plain arrows in both cases.
        case ev::Key::Down:
        case ev::Key::Up: {
            const long step = key.key == ev::Key::Down ? 1 : -1;
            if (app.screen == Screen::Changes) {
                app.move_file_selection(step);
            } else if (app.screen == Screen::History) {
                app.move_commit_selection(step);
            } else {
                return false;
            }
            return true;
        }
        case ev::Key::Character: {
            // Ctrl+C on History copies the selected commit's full id.
            if (key.modifiers.ctrl && !key.modifiers.alt && (key.text == "c" || key.text == "C") &&
                app.screen == Screen::History && app.selected_commit < listed_commits(app).size()) {
                // The test of selected_commit above keeps this index in range, also when a filter
                // leaves the list empty or shorter.
                vesk_ui::clipboard::set_text(listed_commits(app)[app.selected_commit].id);
                return true;
            }
            if (overlay || key.modifiers.ctrl || key.modifiers.alt || key.modifiers.meta) return false;
            if (key.text == "1") app.set_screen(Screen::Changes);
            else if (key.text == "2") app.set_screen(Screen::History);
            else if (key.text == "3") app.set_screen(Screen::Branches);
            else if (key.text == "d") {
                // A mouse press on the layout control disarms through press_anywhere; the key
                // takes another path and has to do it here.
                app.pending_discard = PendingDiscard::none();
                app.flip_diff_layout();
            }
            else if (key.text == "w") app.flip_wrap_lines();
            else return false;
            return true;
        }
        default: return false;
    }
}

}  // namespace

namespace root_view {

bool handle_event(GitClientApp& app, const vesk_ui::event::Event& event, double scale) {
    // The handlers divide by the scale, so zero or a negative value is replaced by 1.
    if (scale <= 0.0) scale = 1.0;
    if (const auto* move = std::get_if<ev::PointerMove>(&event)) return on_pointer_move(app, *move, event, scale);
    if (const auto* button = std::get_if<ev::PointerButtonEvent>(&event)) {
        return on_pointer_button(app, *button, event, scale);
    }
    if (const auto* wheel = std::get_if<ev::Wheel>(&event)) return on_wheel(app, *wheel, scale);
    if (const auto* key = std::get_if<ev::KeyEvent>(&event)) return on_key(app, *key, event, scale);
    // Committed and composed text belongs to the focused input.
    if (std::holds_alternative<ev::TextCommit>(event) || std::holds_alternative<ev::ImePreedit>(event)) {
        if (auto* input = focused(app)) return input->handle_event(event, scale);
        if (history_filter_open(app)) return app.history_work->filter.input.handle_event(event, scale);
        return false;
    }
    return false;
}

namespace {

// The order of the tests is the order of precedence. The palette and the missing repository are
// tested here too, because press can be called without going through on_pointer_button.
void press_anywhere(GitClientApp& app, double x, double y) {
    auto& caches = app.views;
    if (app.palette.open) {
        press_palette(app, x, y);
        return;
    }
    if (app.shortcuts_shown) {
        // A press anywhere closes the shortcut list and does nothing else.
        app.shortcuts_shown = false;
        return;
    }
    if (app.no_repository) {
        if (caches.open_button.contains(x, y)) app.open_from_path_input();
        press_recent(app, x, y);
        return;
    }
    disarm_unless_on_discard(app, x, y);
    // Tested before the overlay branch, so the toggle can also close the pane that lies over the
    // screen.
    if (caches.navigation_toggle.contains(x, y)) {
        app.toggle_pane();
        return;
    }
    const Rect w = caches.window;
    const double header_bottom = w.y0 + caches.header_height;
    if (overlay_navigation_open(app)) {
        if (y < header_bottom) return;
        if (x >= w.x0 + kPaneWidth) {
            app.close_pane();
        } else if (app.screen == Screen::Changes) {
            press_changes_pane(app, x, y);
        } else {
            press_history(app, x, y);
        }
        return;
    }
    if (caches.status_dismiss.contains(x, y)) {
        app.dismiss_status();
        return;
    }
    if (caches.status_line.contains(x, y) && app.shown_status_cause()) {
        app.status_cause_open = !app.status_cause_open;
        return;
    }
    for (const auto& tab : caches.tabs) {
        if (tab.rect.contains(x, y)) {
            app.set_screen(static_cast<Screen>(tab.screen));
            return;
        }
    }
    if (caches.layout_control.contains(x, y)) {
        app.flip_diff_layout();
        return;
    }
    if (caches.syntax_toggle.contains(x, y)) {
        app.flip_syntax_highlight();
        return;
    }
    if (caches.abort_merge.contains(x, y)) {
        app.press_abort_merge();
        return;
    }
    // Rows scrolled up keep their rectangles under the header; a press there is not for them.
    if (y < header_bottom) return;
    switch (app.screen) {
        case Screen::Changes: press_changes(app, x, y); break;
        case Screen::History: press_history(app, x, y); break;
        case Screen::Branches: press_branches(app, x, y); break;
    }
}

}  // namespace

// The armed action is copied first and compared afterwards. A press that arms one starts from an
// empty copy, so it stays armed; a press elsewhere leaves the same value behind, which is then
// cleared; arming a different action changes the value, and the new one is kept.
void press(GitClientApp& app, double x, double y) {
    // A press that neither ran nor re-armed the waiting deletion disarms it.
    const auto armed = app.armed_branch_action;
    press_anywhere(app, x, y);
    if (armed && app.armed_branch_action == armed) app.armed_branch_action.reset();
}

}  // namespace root_view
}  // namespace git_client
