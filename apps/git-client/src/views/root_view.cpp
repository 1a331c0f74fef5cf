/*
 * Draws each frame and answers questions about what it shows. paint empties the per-frame fields
 * of app.views, then paints the header, the screen and the overlays, which store anew the
 * rectangles that presses are tested against. prepare_ahead does work for later frames: first for
 * the shown screen, then by painting the other screens unseen, with those stored fields swapped
 * out so the visible frame can still be pressed. Both paths use the same screen painters.
 */
#include "views/root_view.hpp"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

#include "app/git_client_app.hpp"
#include "app/history_work.hpp"
#include "framework/paint.hpp"
#include "repository/url_secrets.hpp"
#include "views/command_palette.hpp"
#include "views/semantic_tree.hpp"

namespace git_client {
namespace {

using vesk_ui::Color;

// Forget what the previous frame stored; painting stores it again.
void reset_caches(ViewCaches& caches) {
    // Lists are emptied, keeping their memory for the next frame.
    for_each_frame_field(caches, caches, [](auto& field, auto&) {
        // Fields with a clear() are emptied, the rest are set to their default. Fields that
        // for_each_frame_field does not visit are left as they are.
        if constexpr (requires { field.clear(); }) {
            field.clear();
        } else {
            field = std::decay_t<decltype(field)>{};
        }
    });
}

// Covers the header as well, from the top of the window down. Opacity follows the pane: 0.86 when
// fully revealed, 0.43 at half.
void paint_scrim(ViewContext& ctx, double reveal, double bottom) {
    const Rect w = ctx.window;
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{w.x0, w.y0, w.x1, bottom},
                              Color::black().with_alpha(float(0.86 * reveal)));
}

// A wide window is split, the pane taking its width from the diff. A narrow one gives the diff
// everything and slides the pane over it, so the order diff, scrim, pane has to hold.
void paint_changes_screen(ViewContext& ctx, Rect content) {
    auto& app = ctx.app;
    const double reveal = app.pane.flap.reveal();
    const bool narrow = app.is_narrow();
    Rect pane;
    bool pane_open = false;
    Rect diff_area = content;
    if (!narrow) {
        const double width = kPaneWidth * reveal;
        pane = Rect{content.x0, content.y0, content.x0 + width, content.y1};
        pane_open = width > 0.5;
        diff_area.x0 = pane.x1;
    } else {
        // At a slide of 0 the pane lies wholly left of the content, at 1 it is in place; at 0.25
        // three quarters of it are still outside.
        const double left = content.x0 - (1.0 - app.pane.flap.slide()) * kPaneWidth;
        pane = Rect{left, content.y0, left + kPaneWidth, content.y1};
        pane_open = reveal > 0.001;
    }
    paint_diff(ctx, diff_area);
    if (narrow && reveal > 0.001) paint_scrim(ctx, reveal, content.y1);
    Rect input;
    if (pane_open) {
        input = paint_changes_pane(ctx, pane);
    } else {
        app.views.pane_targets.clear();
    }
    // Stays absent without a pane, which is how drop_focus_from_hidden_input learns that the
    // message box is not shown.
    app.views.commit_input = input;
    app.commit_input.apply_layout_external(input);
    if (input.is_present()) app.commit_input.draw(ctx.scene, ctx.text, ctx.colors, ctx.transform);
}

void paint_history_screen(ViewContext& ctx, Rect content) {
    auto& app = ctx.app;
    const double reveal = app.pane.flap.reveal();
    const double W = ctx.window.width();
    if (!app.is_narrow()) {
        // 56% of the window or 420, whichever is more, but the detail keeps at least kPaneWidth;
        // that cap wins over the floor.
        const double list_width = std::min(std::max(0.56 * W, 420.0), W - kPaneWidth);
        const double edge = content.x0 + list_width * reveal;
        paint_history_detail(ctx, Rect{edge, content.y0, content.x1, content.y1});
        if (reveal > 0.001) {
            // Only the window's background lies under the list yet.
            paint_history_list(ctx, Rect{content.x0, content.y0, edge, content.y1}, true);
            app.views.commit_list_painted = true;
        }
        return;
    }
    paint_history_detail(ctx, content);
    if (reveal > 0.001) {
        paint_scrim(ctx, reveal, content.y1);
        const double left = content.x0 - (1.0 - app.pane.flap.slide()) * kPaneWidth;
        paint_history_list(ctx, Rect{left, content.y0, left + kPaneWidth, content.y1});
        app.views.commit_list_painted = true;
    }
}

// Keys must not go into an input the user cannot see (a closed pane, another
// screen): focus leaves an input once a frame no longer draws it.
void drop_focus_from_hidden_input(GitClientApp& app) {
    // Call this after painting: reset_caches has emptied the rectangles, so before painting a
    // focused input would look hidden and lose the focus.
    const auto& caches = app.views;
    bool shown = true;
    switch (app.focused_input) {
        case FocusedInput::Commit: shown = caches.commit_input.is_present(); break;
        case FocusedInput::Branch: shown = caches.branch_input.is_present(); break;
        case FocusedInput::Path: shown = caches.path_input.is_present(); break;
        case FocusedInput::None: break;
    }
    if (!shown) app.set_focus(FocusedInput::None);
}

// What `screen` would show now, at this size and scale.
UnseenMark unseen_mark(GitClientApp& app, Screen screen, const Rect& window, double scale) {
    // Two marks are equal when the same data, by address and count, would be shown at the same
    // size and scale. The address serves as an identity and is not followed.
    const RepoSnapshot& snap = app.snapshot;
    switch (screen) {
        case Screen::Changes: {
            const FileDiff* diff = app.selected_diff();
            return {diff ? static_cast<const void*>(diff) : static_cast<const void*>(snap.unstaged.data()),
                    snap.staged.size() + snap.unstaged.size() + snap.untracked.size(), window, scale};
        }
        case Screen::History: {
            const auto& listed = listed_commits(app);
            return {listed.data(), listed.size(), window, scale};
        }
        case Screen::Branches:
            return {snap.branches.data(), snap.branches.size() + snap.tags.size() + snap.stashes.size(), window,
                    scale};
    }
    return {};
}

// Paints `screen` as a frame would, where nobody sees it. What the shown
// frame stored (where things are, what a press can hit) is set aside and
// put back after, and the screen's inputs keep no place on the shown one.
void paint_unseen(GitClientApp& app, vesk_ui::PaintContext& context, Screen screen) {
    auto& caches = app.views;
    const auto trade = [&](ViewCaches& aside) {
        for_each_frame_field(caches, aside, [](auto& shown, auto& kept) { std::swap(shown, kept); });
        // Swapped apart from the visited fields; if for_each_frame_field passed it too, the two
        // swaps would cancel out.
        std::swap(caches.line_targets, aside.line_targets);
    };
    ViewCaches aside;
    // From here painting fills an empty set of fields; the same call further down swaps the shown
    // frame's back. Nothing between the two may return early.
    trade(aside);
    const Screen shown = app.screen;
    // Code used by the painting reads app.screen, as screen_number does for the header, so it is
    // switched for the duration and put back below.
    app.screen = screen;
    const Rect window = caches.window;
    ViewContext ctx{context.scene, context.transform, context.text, context.colors, app, window};
    const HeaderLayout header = layout_header(ctx.text, window, screen_number(app));
    paint_header(ctx, header);
    const Rect content{window.x0, window.y0 + header.height, window.x1, window.y1};
    switch (screen) {
        case Screen::Changes: paint_changes_screen(ctx, content); break;
        case Screen::History: paint_history_screen(ctx, content); break;
        case Screen::Branches: paint_branches(ctx, content); break;
    }
    app.screen = shown;
    trade(aside);
    if (screen == Screen::Changes) app.commit_input.apply_layout_external({});
    if (screen == Screen::Branches) app.branch_input.apply_layout_external({});
}

// Once the shown screen's rows ahead are ready, the other screens are
// painted unseen, one a step, once for what they show: their first visit
// then finds its text measured and its text images made, and costs about
// what a later visit does.
bool paint_a_screen_unseen(GitClientApp& app, vesk_ui::PaintContext& context) {
    const Rect window = app.views.window;
    if (!window.is_present()) return false;
    for (const Screen screen : {Screen::Changes, Screen::History, Screen::Branches}) {
        if (screen == app.screen) continue;
        const UnseenMark mark = unseen_mark(app, screen, window, context.scale);
        UnseenMark& painted = app.views.painted_unseen[static_cast<std::size_t>(screen)];
        if (painted == mark) continue;
        // Once its mark is stored, a screen is not painted again until the mark changes. With
        // Changes shown, the first call paints History, the second Branches, and the third returns
        // false.
        painted = mark;
        paint_unseen(app, context, screen);
        return true;
    }
    return false;
}

}  // namespace

// paint compares this number with 0 for Changes and 2 for Branches, so the order of the values in
// Screen matters.
int screen_number(const GitClientApp& app) { return static_cast<int>(app.screen); }

// Painting follows flap.reveal() instead, so the two can differ while the pane is moving.
bool navigation_open(const GitClientApp& app) { return app.pane_target_open(); }

bool overlay_navigation_open(const GitClientApp& app) {
    return app.screen != Screen::Branches && app.is_narrow() && app.pane_target_open();
}

std::string remote_running_text(const GitClientApp& app) {
    return app.remote_texts().running.value_or(kRemoteRunningEnglish);
}

// The first that applies wins: local work, a remote operation, a message, then the state and
// counts of the snapshot.
std::string status_line_text(const GitClientApp& app) {
    if (app.local_work_busy()) return app.local_work_text();
    if (app.remote.in_flight()) return remote_running_text(app);
    // A message can quote a remote address, so it passes through hide_url_secrets before it is
    // shown.
    if (app.status_message) return hide_url_secrets(*app.status_message);
    const std::size_t n = app.snapshot.staged.size() + app.snapshot.unstaged.size() + app.snapshot.untracked.size();
    // The counts are the snapshot's on screen; a newer read is on its way.
    const char* refreshing = app.history_pending() ? " · reading history…" : app.reloading() ? " · refreshing…" : "";
    // Gives "1 pending change" or "3 pending changes · refreshing…". A file in two of the three
    // lists counts twice.
    const std::string pending = std::to_string(n) + " pending change" + (n == 1 ? "" : "s") + refreshing;
    const RepoState& state = app.snapshot.state;
    if (state.kind == InProgress::None) return pending;
    // An operation in progress leads: "merging feature/x · 2 conflicts".
    std::string text = in_progress_verb(state.kind);
    if (!state.subject.empty()) text += " " + state.subject;
    const auto conflicts = static_cast<std::size_t>(
        std::count_if(app.snapshot.staged.begin(), app.snapshot.staged.end(),
                      [](const FileEntry& e) { return e.status == FileStatus::Conflicted; }));
    // Conflicts take the place of the pending count and of the refreshing note.
    if (conflicts > 0) return text + " \u00b7 " + std::to_string(conflicts) + " conflict" + (conflicts == 1 ? "" : "s");
    return text + " \u00b7 " + pending;
}

namespace root_view {

void paint(GitClientApp& app, vesk_ui::PaintContext& context) {
    app.advance_frame(std::chrono::steady_clock::now());
    auto& caches = app.views;
    reset_caches(caches);
    const Rect window = app.content;
    caches.window = window;
    // The frame arrives filled with the background; areas of that colour are
    // not filled again (a window-sized fill costs ~0.5 ms at device scale 2).
    ViewContext ctx{context.scene, context.transform, context.text, context.colors, app, window};

    if (app.no_repository) {
        app.commit_input.apply_layout_external({});
        app.branch_input.apply_layout_external({});
        paint_empty_state(ctx);
        drop_focus_from_hidden_input(app);
        return;
    }
    app.path_input.apply_layout_external({});

    const int screen = screen_number(app);
    const HeaderLayout header = layout_header(ctx.text, window, screen);
    paint_header(ctx, header);

    const Rect content{window.x0, window.y0 + header.height, window.x1, window.y1};
    // An input whose screen is not shown gets an empty place, so it keeps none from an earlier
    // frame.
    if (screen != 0) app.commit_input.apply_layout_external({});
    if (screen != 2) app.branch_input.apply_layout_external({});
    switch (app.screen) {
        case Screen::Changes: paint_changes_screen(ctx, content); break;
        case Screen::History: paint_history_screen(ctx, content); break;
        case Screen::Branches: paint_branches(ctx, content); break;
    }
    // The scrim was painted over the header too, so the toggle is painted again on top of it.
    if (screen != 2 && app.is_narrow() && navigation_open(app)) {
        paint_navigation_toggle(ctx, header.navigation_toggle, true);
    }
    paint_status_cause(ctx);
    // Before the focus ring, so that the ring is drawn for the focus that remains.
    drop_focus_from_hidden_input(app);
    if (app.screen == Screen::Changes) paint_focus_ring(ctx);
    if (app.shortcuts_shown) paint_shortcut_overlay(ctx);
    if (app.palette.open) paint_palette(ctx);
}

bool prepare_ahead(GitClientApp& app, vesk_ui::PaintContext& context) {
    if (app.no_repository) return false;
    ViewContext ctx{context.scene, context.transform, context.text, context.colors, app, app.views.window};
    bool more = false;
    switch (app.screen) {
        case Screen::Changes: more = prepare_diff_ahead(ctx, context.scale); break;
        case Screen::History: more = prepare_history_ahead(ctx, context.scale); break;
        case Screen::Branches: break;
    }
    // True means there may be more to do. The other screens wait until the shown one has nothing
    // left to prepare.
    return more || paint_a_screen_unseen(app, context);
}

vesk_ui::a11y::AccessNode semantic_tree(GitClientApp& app) { return build_semantic_tree(app); }

// An unknown id gives no value rather than an empty rectangle.
std::optional<vesk_ui::Rect> find_binding(GitClientApp& app, std::string_view id) {
    if (auto binding = find_semantic_binding(app, id)) return binding->bounds;
    return std::nullopt;
}

}  // namespace root_view
}  // namespace git_client
