/*
 * Moves the keyboard focus around the Changes screen, presses the focused button and outlines the
 * focused part. These steps all rely on rectangles cached in `app.views`: a zone without one
 * counts as not shown, so it is skipped by Tab, cannot be pressed and gets no ring. Focus lives in
 * two fields, `focus_zone` and `focused_input`. `cycle_focus` sets both together, and where the
 * ring and the next stop are worked out, typing in the commit box outranks the stored zone.
 */
#include "views/root_focus.hpp"

#include <array>
#include <optional>

#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "views/root_view.hpp"

namespace git_client {

namespace ev = vesk_ui::event;

namespace {

// The order of the stops. `None` is left out on purpose, so that looking it up yields the
// "nowhere" position.
constexpr std::array<FocusZone, 5> kOrder = {FocusZone::Files, FocusZone::Diff, FocusZone::Commit, FocusZone::Amend,
                                             FocusZone::CommitButton};

std::optional<Rect> pane_target_rect(const GitClientApp& app, PaneTarget::Kind kind) {
    for (const auto& target : app.views.pane_targets) {
        if (target.kind == kind) return target.rect;
    }
    return std::nullopt;
}

// Where the zone is on screen now; none when it is not shown (a disabled Commit button, a closed pane).
std::optional<Rect> zone_rect(const GitClientApp& app, FocusZone zone) {
    const auto& caches = app.views;
    // Turns an empty rectangle into no value, so callers have a single test for "not shown".
    auto shown = [](const Rect& r) { return r.is_present() ? std::optional<Rect>(r) : std::nullopt; };
    switch (zone) {
        case FocusZone::Files: return shown(caches.file_list_area);
        case FocusZone::Diff: return shown(caches.diff_body);
        case FocusZone::Commit: return shown(caches.commit_input);
        case FocusZone::Amend: return pane_target_rect(app, PaneTarget::Kind::AmendToggle);
        case FocusZone::CommitButton: return pane_target_rect(app, PaneTarget::Kind::Commit);
        case FocusZone::None: break;
    }
    return std::nullopt;
}

std::size_t position_of(FocusZone zone) {
    for (std::size_t i = 0; i < kOrder.size(); ++i) {
        if (kOrder[i] == zone) return i;
    }
    // One past the end means the zone is not a stop; `cycle_focus` tests for it before stepping.
    return kOrder.size();
}

}  // namespace

bool cycle_focus(GitClientApp& app, bool backwards) {
    if (app.screen != Screen::Changes || app.no_repository) return false;
    // Typing in the box counts as being on the box.
    const FocusZone current = app.focused_input == FocusedInput::Commit ? FocusZone::Commit : app.focus_zone;
    std::size_t at = position_of(current);
    // One step per stop, so the loop ends even when nothing is shown. The last step returns to the
    // starting stop, so a lone visible zone keeps the focus and still reports true.
    for (std::size_t step = 0; step < kOrder.size(); ++step) {
        if (at == kOrder.size()) {
            at = backwards ? kOrder.size() - 1 : 0;
        } else {
            // The size is added before subtracting because `at` is unsigned: going back from 0
            // gives (0 + 5 - 1) % 5 = 4 instead of wrapping round.
            at = backwards ? (at + kOrder.size() - 1) % kOrder.size() : (at + 1) % kOrder.size();
        }
        const FocusZone next = kOrder[at];
        if (!zone_rect(app, next)) continue;
        app.focus_zone = next;
        // Any stop other than the commit box also takes the typing focus away; otherwise the box
        // would still count as the current stop on the next Tab.
        app.set_focus(next == FocusZone::Commit ? FocusedInput::Commit : FocusedInput::None);
        return true;
    }
    return false;
}

bool press_focused_button(GitClientApp& app, const ev::KeyEvent& key) {
    // Space is matched as a character key whose text is a single blank.
    const bool activates = key.key == ev::Key::Enter || (key.key == ev::Key::Character && key.text == " ");
    if (!activates || key.modifiers.ctrl || app.screen != Screen::Changes) return false;
    // The zone stays stored after its button has gone from the screen, so the rectangle is looked
    // up again before acting.
    if (app.focus_zone == FocusZone::Amend && zone_rect(app, FocusZone::Amend)) {
        app.toggle_amend();
        return true;
    }
    if (app.focus_zone == FocusZone::CommitButton && zone_rect(app, FocusZone::CommitButton)) {
        app.commit_from_input();
        return true;
    }
    return false;
}

void paint_focus_ring(ViewContext& ctx) {
    const auto& app = ctx.app;
    const FocusZone zone = app.focused_input == FocusedInput::Commit ? FocusZone::Commit : app.focus_zone;
    if (zone == FocusZone::None) return;
    const auto rect = zone_rect(app, zone);
    if (!rect) return;
    // The ring is drawn inside the zone, from 1 to 3 in from its edge, as four filled strips that
    // overlap at the corners.
    const Rect r{rect->x0 + 1.0, rect->y0 + 1.0, rect->x1 - 1.0, rect->y1 - 1.0};
    const auto colour = ctx.colors.accent;
    constexpr double t = 2.0;
    auto& scene = ctx.scene;
    vesk_ui::paint::fill_rect(scene, ctx.transform, Rect{r.x0, r.y0, r.x1, r.y0 + t}, colour);
    vesk_ui::paint::fill_rect(scene, ctx.transform, Rect{r.x0, r.y1 - t, r.x1, r.y1}, colour);
    vesk_ui::paint::fill_rect(scene, ctx.transform, Rect{r.x0, r.y0, r.x0 + t, r.y1}, colour);
    vesk_ui::paint::fill_rect(scene, ctx.transform, Rect{r.x1 - t, r.y0, r.x1, r.y1}, colour);
}

}  // namespace git_client
