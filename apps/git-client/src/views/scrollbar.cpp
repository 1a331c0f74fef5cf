/*
 * Draws thin scrollbars and turns presses and drags on them into scroll offsets. Painting works
 * out the thumb and appends a target with its track, thumb and sizes to app.views.scrollbars.
 * Presses and drags read those stored targets rather than measuring again, so painting has to come
 * first. A press on a thumb records the area and the grab distance, and later drag calls write
 * that area's offset until the drag is ended.
 */
#include "views/scrollbar.hpp"

#include <algorithm>

#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "views/root_view.hpp"

namespace git_client {

namespace {

constexpr double kBarWidth = 6.0;
constexpr double kBarInset = 2.0;
constexpr double kMinThumb = 24.0;

// The card areas share one array, indexed by their distance from BranchCard, so RemoteCard gives
// 3. The cards must stay together and in this order in ScrollArea.
double& offset_of(GitClientApp& app, int area) {
    switch (static_cast<ScrollArea>(area)) {
        case ScrollArea::Diff: return app.diff_scroll;
        case ScrollArea::FileList: return app.pane_scroll;
        case ScrollArea::CommitList: return app.commit_list_scroll;
        case ScrollArea::CommitDetail: break;
        case ScrollArea::BranchCard:
        case ScrollArea::TagCard:
        case ScrollArea::StashCard:
        case ScrollArea::RemoteCard: return app.card_scroll[std::size_t(area - int(ScrollArea::BranchCard))];
    }
    return app.commit_detail_scroll;
}

double limit_of(const ScrollbarTarget& bar) { return std::max(bar.content - bar.view, 0.0); }

}  // namespace

// With a track 200 high, content 1000 and view 250, the thumb is 50 long. An offset of 375 is half
// of the 750 range, so the thumb starts 75 below the track's top.
Rect scrollbar_thumb(const Rect& track, double content, double view, double offset) {
    const double room = track.height();
    if (content <= view || room <= 0.0) return track;
    // The minimum shrinks with a track shorter than 24, because clamp needs a lower bound that
    // does not exceed the upper one.
    const double length = std::clamp(room * view / content, std::min(kMinThumb, room), room);
    const double travel = room - length;
    const double fraction = std::clamp(offset / (content - view), 0.0, 1.0);
    const double top = track.y0 + travel * fraction;
    return Rect{track.x0, top, track.x1, top + length};
}

void paint_scrollbar(ViewContext& ctx, ScrollArea area, const Rect& view_rect, double content, double offset) {
    const double view = view_rect.height();
    if (content <= view + 0.5 || view <= 0.0 || view_rect.width() < 4.0 * kBarWidth) return;
    const Rect track{view_rect.x1 - kBarWidth - kBarInset, view_rect.y0 + kBarInset, view_rect.x1 - kBarInset,
                     view_rect.y1 - kBarInset};
    const Rect thumb = scrollbar_thumb(track, content, view, offset);
    auto& caches = ctx.app.views;
    // A dragged bar stays highlighted even after the pointer has left its track.
    const bool active = (caches.scrollbar_drag && caches.scrollbar_drag->area == static_cast<int>(area)) ||
                        (caches.pointer && track.contains(*caches.pointer));
    vesk_ui::paint::fill_round(ctx.scene, ctx.transform, thumb, kBarWidth / 2.0,
                               ctx.colors.text_muted.with_alpha(active ? 0.7f : 0.4f));
    caches.scrollbars.push_back(ScrollbarTarget{static_cast<int>(area), track, thumb, content, view});
}

bool press_scrollbar(GitClientApp& app, double x, double y) {
    auto& caches = app.views;
    // Outside a sliding pane a press closes it, whatever lies beneath.
    if (overlay_navigation_open(app) && x >= caches.window.x0 + kPaneWidth) return false;
    // Drawn last means on top: look from the end.
    for (auto it = caches.scrollbars.rbegin(); it != caches.scrollbars.rend(); ++it) {
        const ScrollbarTarget& bar = *it;
        // A little wider than drawn, so the thin bar is easy to hit.
        const Rect hit{bar.track.x0 - 3.0, bar.track.y0, bar.track.x1 + kBarInset, bar.track.y1};
        if (!hit.contains(x, y)) continue;
        double& offset = offset_of(app, bar.area);
        // The hit test has already accepted x, with its wider margin, so passing the thumb's own
        // x0 leaves just y to decide.
        if (bar.thumb.contains(bar.thumb.x0, y)) {
            caches.scrollbar_drag = ScrollbarDrag{bar.area, y - bar.thumb.y0};
        } else {
            // A page towards the press, keeping a little of the old page in view.
            const double page = bar.view * 0.9;
            offset = std::clamp(offset + (y < bar.thumb.y0 ? -page : page), 0.0, limit_of(bar));
        }
        return true;
    }
    return false;
}

bool drag_scrollbar(GitClientApp& app, double y) {
    auto& caches = app.views;
    if (!caches.scrollbar_drag) return false;
    for (const ScrollbarTarget& bar : caches.scrollbars) {
        if (bar.area != caches.scrollbar_drag->area) continue;
        const double travel = bar.track.height() - bar.thumb.height();
        if (travel <= 0.0) return true;
        // Taking off the grab distance keeps the held point of the thumb under the pointer.
        const double fraction = std::clamp((y - caches.scrollbar_drag->grab - bar.track.y0) / travel, 0.0, 1.0);
        offset_of(app, bar.area) = fraction * limit_of(bar);
        return true;
    }
    // The dragged bar has no stored target: the drag still counts, and the offset stays as it was.
    return true;
}

void end_scrollbar_drag(GitClientApp& app) { app.views.scrollbar_drag.reset(); }

}  // namespace git_client
