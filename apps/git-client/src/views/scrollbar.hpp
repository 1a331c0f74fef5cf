#pragma once
// Thin scrollbars for the scrolling lists and the diff: painted at the right
// edge of the scrolled area, dragged by the thumb, paged by a press on the track.
#include <optional>

#include "views/view_context.hpp"

namespace git_client {

enum class ScrollArea { Diff, FileList, CommitList, CommitDetail, BranchCard, TagCard, StashCard, RemoteCard };

// The thumb's rectangle in `track` for this content, view and offset.
Rect scrollbar_thumb(const Rect& track, double content, double view, double offset);

// Paints a scrollbar for `view_rect` when the content is taller than it and
// stores its target for presses and drags.
void paint_scrollbar(ViewContext& ctx, ScrollArea area, const Rect& view_rect, double content, double offset);

// A press on a scrollbar: on the thumb it starts a drag, on the track above or
// below it pages. True when the press was on a scrollbar.
bool press_scrollbar(GitClientApp& app, double x, double y);
// While a thumb is dragged: moves the offset with the pointer. True when dragging.
bool drag_scrollbar(GitClientApp& app, double y);
void end_scrollbar_drag(GitClientApp& app);

}  // namespace git_client
