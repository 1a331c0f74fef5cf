#pragma once
// What the last painted frame left behind for hit testing, hovering, scroll
// limits and the semantic tree. Every list is rebuilt while painting, so a
// press always acts on what the user saw.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framework/band_pictures.hpp"
#include "framework/geometry.hpp"
#include "remote/remote_slot.hpp"
#include "repository/snapshot.hpp"
#include "views/diff_rows.hpp"
#include "views/history_rows.hpp"
#include "views/word_diff.hpp"

namespace git_client {

using Rect = vesk_ui::Rect;

// One screen tab: the screen number (0 Changes, 1 History, 2 Branches) and where it was drawn.
struct TabTarget {
    int screen = 0;
    Rect rect;
};

// A hit target of the Changes pane.
struct PaneTarget {
    enum class Kind {
        OpenFile = 0,
        ToggleStage = 1,
        StageAll = 2,
        UnstageAll = 3,
        Commit = 4,
        MessageInput = 5,
        AmendToggle = 6
    };
    Kind kind = Kind::OpenFile;
    ChangeArea area = ChangeArea::Staged;
    std::size_t index = 0;
    Rect rect;
};

// A button on a hunk header (unified layout only).
struct HunkTarget {
    std::size_t hunk = 0;
    Rect rect;
    bool discard = false;
    bool lines = false;  // acts on the chosen lines of the hunk only
};

// The gutter of a changed diff line: a press there chooses the line.
struct LineTarget {
    std::size_t line = 0;  // index into the diff's lines
    Rect rect;
    bool chosen = false;
};

// A target of the Branches & Remotes screen.
struct BranchTarget {
    enum class Kind { Remote, Checkout, Delete, ApplyStash, PopStash, DropStash };
    Kind kind = Kind::Remote;
    RemoteKind remote = RemoteKind::Fetch;  // Remote only
    std::string name;                       // Checkout and Delete
    std::size_t stash_index = 0;            // the stash kinds
    bool armed = false;                     // Delete and DropStash: the next press acts
    Rect rect;
};

// A painted scrollbar: which offset it moves, its track and thumb, and the
// heights it was drawn for.
struct ScrollbarTarget {
    int area = 0;  // ScrollArea
    Rect track;
    Rect thumb;
    double content = 0.0;
    double view = 0.0;
};

// A thumb being dragged: its scrollbar and where in the thumb it was grabbed.
struct ScrollbarDrag {
    int area = 0;
    double grab = 0.0;
};

// What a preparation of rows ahead of scrolling was made for: the list shown
// (a diff, or the listed commits), its layout, the device scale and the
// scroll offset.
struct AheadMark {
    const void* list = nullptr;
    bool split = false;
    std::size_t wrap = 0;  // wrap columns of a diff; the commits' count
    double scale = 0.0;
    double scroll = 0.0;
    int pages = 0;  // pages prepared for it so far: the one below, then the one above

    // Whether rows prepared for this mark still stand for `now`, within
    // `slack` of scrolling either way.
    bool stands_for(const AheadMark& now, double slack) const {
        return list != nullptr && list == now.list && split == now.split && wrap == now.wrap &&
               scale == now.scale && scroll - slack < now.scroll && now.scroll < scroll + slack;
    }
    // The page a preparation for `now` does next (0 below, 1 above), after
    // starting afresh when the view has moved on; nothing once both are done.
    std::optional<int> next_page(const AheadMark& now, double slack) {
        if (!stands_for(now, slack)) *this = now;
        if (pages >= 2) return std::nullopt;
        return pages++;
    }
    bool done() const { return pages >= 2; }
};

// What a screen painted unseen in idle time showed: the data it lists, at
// what size and device scale. The same mark again needs no second painting.
struct UnseenMark {
    const void* list = nullptr;
    std::size_t count = 0;
    Rect window;
    double scale = 0.0;

    bool operator==(const UnseenMark&) const = default;
};

struct ViewCaches {
    // Root view.
    Rect window;
    double header_height = 0.0;
    Rect path_input;
    Rect open_button;
    std::vector<std::pair<std::string, Rect>> recent_targets;  // path and row on the open card
    Rect layout_control;
    Rect syntax_toggle;
    Rect status_line;
    Rect status_dismiss;  // the failure's dismiss control
    Rect abort_merge;  // empty unless a merge is in progress
    Rect title_block;
    Rect navigation_toggle;
    std::vector<TabTarget> tabs;
    std::string status_text;  // the status line as last drawn
    std::optional<vesk_ui::Point> pointer;

    // Changes pane and diff.
    std::vector<PaneTarget> pane_targets;
    Rect commit_input;
    Rect discard_file_button;
    Rect whitespace_toggle;  // the file bar's whitespace-markers toggle
    Rect wrap_toggle;        // the file bar's wrap-long-lines toggle
    std::vector<HunkTarget> hunk_targets;
    std::optional<std::size_t> hovered_hunk;
    double diff_row_height = 18.0;
    double file_bar_height = 36.0;
    // Largest pane scroll offset at which the file list still fills its area.
    double pane_scroll_limit = 0.0;

    // History.
    bool commit_list_painted = false;
    CommitListRows commit_rows;
    GraphEdgeIndex graph_edges;
    // The graph's edges as drawn, a few rows a band, for frames to copy.
    vesk_ui::paint::BandPictures graph_bands{32};
    double commit_row_pitch = 72.0;
    // Largest detail scroll offset that keeps the end of the detail in view.
    double detail_scroll_limit = 0.0;
    // The detail's copy-id control and one rectangle per changed-file row.
    Rect copy_commit_id;
    std::vector<Rect> commit_file_rows;
    // The commit filter input while it is open.
    Rect history_filter;

    // The command palette's entry rows (entry key and row) as last drawn.
    std::vector<std::pair<std::string, Rect>> palette_rows;
    Rect palette_card;

    // Areas the keyboard focus ring goes around.
    Rect file_list_area;
    Rect diff_body;

    // Scrollbars of the last frame, and the drag in progress (kept across frames).
    std::vector<ScrollbarTarget> scrollbars;
    std::optional<ScrollbarDrag> scrollbar_drag;
    std::vector<LineTarget> line_targets;
    bool choosing_lines = false;  // a press on a gutter is being dragged over more lines
    bool press_extends = false;   // the press being handled has Shift held
    // How far the diff's text can scroll sideways (its longest line past the text area).
    double diff_hscroll_limit = 0.0;
    // The columns the diff's lines wrap at in its present width (used when wrapping is on).
    std::size_t diff_wrap_columns = 0;
    // The longest line of the shown diff, in characters, worked out once per diff.
    const FileDiff* widest_diff = nullptr;
    std::size_t widest_line_count = 0;
    std::size_t widest_columns = 0;
    // The rows of the diff on Changes and of the file open in History.
    DiffRows diff_rows;
    DiffRows commit_diff_rows;
    // Intra-line highlights of the diff on Changes and of the file open in History.
    WordDiffCache word_diff;
    WordDiffCache commit_word_diff;
    // Where the rows beyond the diff's and the commit list's edges were last
    // prepared in idle time (kept across frames).
    AheadMark diff_ahead;
    AheadMark history_ahead;

    // Branches & Remotes.
    std::vector<BranchTarget> branch_targets;
    Rect branch_button;
    Rect branch_input;
    std::optional<std::size_t> hovered_branch_target;
    // Each card's row area and its largest scroll offset (branches, tags, stashes, remotes).
    std::array<Rect, 4> card_areas;
    std::array<double, 4> card_scroll_limits{};

    // Screens not shown, painted once unseen so that their first visit finds
    // its text measured and drawn (kept across frames), by screen number.
    std::array<UnseenMark, 3> painted_unseen{};
};

// Calls `f(a.field, b.field)` for every field a frame sets anew: where
// things were drawn and what a press can hit. A new such field belongs here:
// frames clear these, and a screen painted unseen sets them aside.
template <class F>
void for_each_frame_field(ViewCaches& a, ViewCaches& b, F&& f) {
    f(a.header_height, b.header_height);
    f(a.path_input, b.path_input);
    f(a.open_button, b.open_button);
    f(a.recent_targets, b.recent_targets);
    f(a.layout_control, b.layout_control);
    f(a.syntax_toggle, b.syntax_toggle);
    f(a.abort_merge, b.abort_merge);
    f(a.status_line, b.status_line);
    f(a.status_dismiss, b.status_dismiss);
    f(a.title_block, b.title_block);
    f(a.navigation_toggle, b.navigation_toggle);
    f(a.tabs, b.tabs);
    f(a.status_text, b.status_text);
    f(a.pane_targets, b.pane_targets);
    f(a.commit_input, b.commit_input);
    f(a.discard_file_button, b.discard_file_button);
    f(a.whitespace_toggle, b.whitespace_toggle);
    f(a.wrap_toggle, b.wrap_toggle);
    f(a.hunk_targets, b.hunk_targets);
    f(a.commit_list_painted, b.commit_list_painted);
    f(a.commit_rows, b.commit_rows);
    f(a.copy_commit_id, b.copy_commit_id);
    f(a.commit_file_rows, b.commit_file_rows);
    f(a.history_filter, b.history_filter);
    f(a.branch_targets, b.branch_targets);
    f(a.branch_button, b.branch_button);
    f(a.branch_input, b.branch_input);
    f(a.scrollbars, b.scrollbars);
    f(a.file_list_area, b.file_list_area);
    f(a.palette_rows, b.palette_rows);
    f(a.palette_card, b.palette_card);
    f(a.diff_body, b.diff_body);
}

}  // namespace git_client
