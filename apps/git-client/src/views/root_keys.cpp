/*
 * Acts on keys that no text input has claimed: scrolling the diff, choosing and staging lines or
 * files, and moving through commits. handle_screen_key deals with the shortcut list, then hands
 * over to the shown screen; on Changes the keys for chosen lines come before those for whole
 * files. A false result matters, because on_key then applies its own meaning, such as arrows
 * picking the next file. Page sizes and limits rest on sizes stored by the last paint.
 */
#include "views/root_keys.hpp"

#include <algorithm>
#include <cmath>

#include "app/git_client_app.hpp"
#include "app/history_work.hpp"
#include "views/root_view.hpp"

namespace git_client {

namespace ev = vesk_ui::event;

namespace {

// Part of a page kept in view when paging, so the reader keeps their place.
constexpr double kPageOverlap = 0.9;

// 90% of the visible diff, but at least one row, so a very low window still moves. A window of 800
// with a header of 60 and a file bar of 40 pages by 630.
double diff_page(const GitClientApp& app) {
    const auto& caches = app.views;
    return std::max((caches.window.height() - caches.header_height - caches.file_bar_height) * kPageOverlap,
                    caches.diff_row_height);
}

double diff_limit(const GitClientApp& app) {
    return max_diff_scroll(app, app.views.window.height(), app.views.header_height);
}

// Scrolls the diff just enough to show a whole row.
void keep_row_in_view(GitClientApp& app, std::size_t row) {
    const auto& caches = app.views;
    const double view = caches.window.height() - caches.header_height - caches.file_bar_height;
    const double top = caches.diff_rows.top(row, caches.diff_row_height);
    const double height = double(caches.diff_rows.span(row)) * caches.diff_row_height;
    // With the scroll at 100 and a view of 700, a row from 790 to 810 moves the scroll to 110. For
    // a row taller than the view the second test decides, so its end is shown.
    if (top < app.diff_scroll) app.diff_scroll = top;
    if (top + height > app.diff_scroll + view) app.diff_scroll = top + height - view;
    app.diff_scroll = std::clamp(app.diff_scroll, 0.0, diff_limit(app));
}

// With the keyboard on the unified diff: Shift or Alt with Up and Down choose
// lines for line staging (Shift extends the range, Alt moves a single line);
// with lines chosen, Space or Enter stage (or unstage) them and Delete
// discards them, asking first as the button does.
bool diff_line_key(GitClientApp& app, const ev::KeyEvent& key) {
    if (app.focus_zone != FocusZone::Diff || app.settings.split) return false;
    const bool arrow = key.key == ev::Key::Up || key.key == ev::Key::Down;
    if (arrow && (key.modifiers.shift || key.modifiers.alt) && !key.modifiers.ctrl) {
        const int step = key.key == ev::Key::Down ? 1 : -1;
        // Nothing chosen yet: start from the first row in view going down, the last going up.
        const auto& caches = app.views;
        const auto& rows = caches.diff_rows;
        const double height = std::max(caches.diff_row_height, 1.0);
        const double view = caches.window.height() - caches.header_height - caches.file_bar_height;
        // The first row whose top shows, or the last whose end does.
        std::size_t edge = 0;
        if (step > 0) {
            edge = rows.row_at(app.diff_scroll, height);
            // A row cut off at the top is passed over: with rows of 20 and the scroll at 50, the
            // row from 40 to 60 is skipped for the one starting at 60.
            if (rows.top(edge, height) < app.diff_scroll) ++edge;
        } else {
            edge = rows.row_at(app.diff_scroll + view, height);
            // One row back, then further while a row still ends below the view. With the view
            // ending at 150 and rows of 20, the row from 140 to 160 gives way to the one ending at
            // 140.
            if (edge > 0) --edge;
            while (edge > 0 && rows.top(edge, height) + double(rows.span(edge)) * height > app.diff_scroll + view) --edge;
        }
        const auto line = app.step_line_choice(step, key.modifiers.shift, edge);
        if (line) keep_row_in_view(app, *line);
        // Used even when there was no line to step to, so the arrow does not go on to scroll the
        // diff.
        return true;
    }
    const LineChoice* choice = app.chosen_lines();
    // With nothing chosen, Space and Enter are left to changes_key, where they act on the whole
    // file.
    if (!choice || key.modifiers.ctrl || key.modifiers.alt) return false;
    if (key.key == ev::Key::Enter || (key.key == ev::Key::Character && key.text == " ")) {
        app.stage_chosen_lines(choice->hunk);
        return true;
    }
    if ((key.key == ev::Key::Delete || key.key == ev::Key::Backspace) && app.selection &&
        app.selection->list != ChangeArea::Staged) {
        app.press_discard_lines(choice->hunk);
        return true;
    }
    return false;
}

bool changes_key(GitClientApp& app, const ev::KeyEvent& key) {
    const bool ctrl = key.modifiers.ctrl;
    if (diff_line_key(app, key)) return true;
    switch (key.key) {
        case ev::Key::PageDown: app.diff_scroll = std::min(app.diff_scroll + diff_page(app), diff_limit(app)); return true;
        case ev::Key::PageUp: app.diff_scroll = std::max(app.diff_scroll - diff_page(app), 0.0); return true;
        case ev::Key::Up:
        case ev::Key::Down: {
            // With the keyboard on the diff, arrows scroll it a row; elsewhere they pick files.
            if (app.focus_zone != FocusZone::Diff) return false;
            const double row = app.views.diff_row_height * (key.key == ev::Key::Down ? 1.0 : -1.0);
            app.diff_scroll = std::clamp(app.diff_scroll + row, 0.0, diff_limit(app));
            return true;
        }
        case ev::Key::Escape:
            // Escape lets go of chosen lines first.
            if (!app.chosen_lines()) return false;
            app.line_choice.clear();
            // A discard waiting for its second press may be for these lines, so it is dropped with
            // them.
            app.pending_discard = PendingDiscard::none();
            return true;
        case ev::Key::Home: app.diff_scroll = 0.0; return true;
        case ev::Key::End: app.diff_scroll = diff_limit(app); return true;
        case ev::Key::Enter:
            if (ctrl) {
                app.commit_from_input();
                return true;
            }
            [[fallthrough]];
        case ev::Key::Character:
            // This test is for characters only, of which just a space without Ctrl or Alt goes on;
            // Enter falls in from above and passes it.
            if (key.key == ev::Key::Character && (key.text != " " || ctrl || key.modifiers.alt)) return false;
            if (!app.selection) return false;
            app.toggle_file_stage(app.selection->list, app.selection->index);
            return true;
        default: return false;
    }
}

bool history_key(GitClientApp& app, const ev::KeyEvent& key) {
    const long count = static_cast<long>(listed_commits(app).size());
    if (count == 0) return false;
    const double pitch = std::max(app.views.commit_row_pitch, 1.0);
    // One row fewer than fits, so that successive pages share a row, and at least one. With 740
    // below the header and a pitch of 50, 14 rows fit and the page is 13.
    const long page = std::max(1L, static_cast<long>((app.views.window.height() - app.views.header_height) / pitch) - 1);
    switch (key.key) {
        case ev::Key::PageDown: app.move_commit_selection(page); return true;
        case ev::Key::PageUp: app.move_commit_selection(-page); return true;
        case ev::Key::Home: app.move_commit_selection(-count); return true;
        case ev::Key::End: app.move_commit_selection(count); return true;
        default: return false;
    }
}

}  // namespace

// The key handlers do not read this text, so a changed key has to be changed here as well. The
// list is built on the first call and kept, so the reference stays valid.
const std::vector<std::pair<std::string, std::string>>& shortcut_list() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"1 / 2 / 3", "Changes, History, Branches & Remotes"},
        {"Up / Down", "Previous or next file or commit"},
        {"Tab / Shift+Tab", "Files, diff, message box, Amend, Commit"},
        {"Space or Enter", "Stage or unstage the selected file; press the focused button"},
        {"Shift+Up / Shift+Down", "Choose lines in the diff (Alt moves one line)"},
        {"Space / Delete (diff)", "Stage or unstage the chosen lines / discard them"},
        {"Ctrl+Enter", "Commit (also from the message box)"},
        {"Shift+Enter", "New line in the message box"},
        {"PageUp / PageDown", "Scroll the diff a page; page through commits"},
        {"Shift+wheel", "Scroll long diff lines sideways"},
        {"Home / End", "Top or end of the diff; first or last commit"},
        {"d", "Unified or side-by-side diff"},
        {"w", "Wrap long diff lines, or stop"},
        {"Ctrl+F", "Filter the history"},
        {"Ctrl+C", "Copy the selected commit's id (History)"},
        {"Ctrl+Shift+P or Ctrl+K", "Command palette"},
        {"Ctrl+O", "Open another repository"},
        {"F5 or Ctrl+R", "Read the repository again"},
        {"Escape", "Leave the message box; let go of chosen lines; close the navigation or this list"},
        {"?", "Show or hide this list"},
    };
    return list;
}

bool handle_screen_key(GitClientApp& app, const ev::KeyEvent& key) {
    // Shift is not ruled out, since many keyboard layouts need it to type the question mark.
    if (key.key == ev::Key::Character && key.text == "?" && !key.modifiers.ctrl && !key.modifiers.alt) {
        app.shortcuts_shown = !app.shortcuts_shown;
        return true;
    }
    // Escape closes the list first; chosen lines and the open pane wait for another press.
    if (app.shortcuts_shown && key.key == ev::Key::Escape) {
        app.shortcuts_shown = false;
        return true;
    }
    // The covered screen must not react while the pane is over it; on_key still handles Escape and
    // the arrows then.
    if (overlay_navigation_open(app)) return false;
    if (app.screen == Screen::Changes) return changes_key(app, key);
    if (app.screen == Screen::History) return history_key(app, key);
    return false;
}

}  // namespace git_client
