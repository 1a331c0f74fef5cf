#pragma once
// Shared pieces of the diff body painters (unified and split).
#include <string_view>

#include "framework/color.hpp"
#include "framework/widget/code_editor/syntax.hpp"
#include "views/diff_columns.hpp"
#include "views/diff_rows.hpp"
#include "views/diff_view.hpp"
#include "app/line_choice.hpp"
#include "views/word_diff.hpp"

namespace git_client {

inline constexpr float kDiffCodeSize = 12.5f;

// Everything a body painter needs for one frame.
struct DiffBody {
    ViewContext& ctx;
    const FileDiff& diff;
    // The diff's rows in the layout being painted.
    const DiffRows& rows;
    const DiffMetrics& m;
    Rect body;
    double scroll = 0.0;
    bool syntax = false;
    vesk_ui::Color added_tint;
    vesk_ui::Color removed_tint;
    // The horizontal extent text can show in (the body, or one half in split
    // layout); only the columns of a long line inside it are shaped.
    double visible_x0 = 0.0;
    double visible_x1 = 0.0;
    bool read_only = false;  // a committed diff: hunk headers carry no buttons
    double hscroll = 0.0;    // how far the text is scrolled sideways
    // Intra-line highlights of paired removed and added lines; none without a cache.
    WordDiffCache* words = nullptr;
    // Lines chosen for line staging in this diff; none for a committed diff.
    const LineChoice* chosen = nullptr;
    bool whitespace = false;  // spaces and tabs drawn as faint dots and arrows
    // Only the columns between the visible edges are drawn, not even a sliver
    // of the next character: set while drawing a piece of a wrapped line.
    bool exact_edges = false;
    // Column marks of the line being drawn, when it is very long; `marked_text` is its text.
    const ColumnMarks* marks = nullptr;
    const char* marked_text = nullptr;

    double row_top(std::size_t row) const { return body.y0 - scroll + rows.top(row, m.row_height); }
    // Where row `row` ends: a wrapped row takes several screen lines.
    double row_bottom(std::size_t row) const { return row_top(row) + double(rows.span(row)) * m.row_height; }
    // Rows that touch the body, as [first, last).
    std::size_t first_visible_row() const;
    std::size_t last_visible_row() const;
};

// Draws a content line's text at (x, y): plain in `text`, or coloured by the
// highlighter for `token` (a fresh state per line).
void draw_line_text(DiffBody& b, std::string_view text, double x, double y,
                    const vesk_ui::widget::code_editor::syntax::SyntaxHighlighter* highlighter);
// Draws the text (and word highlights) of content line `index` from `text_x`,
// `top`: on one screen line, or, with the rows wrapped, piece by piece on as
// many lines as it takes, each piece clipped to the wrap width.
void draw_content_line(DiffBody& b, std::size_t index, double text_x, double top, double row_x0, double row_x1,
                       const vesk_ui::Color& colour,
                       const vesk_ui::widget::code_editor::syntax::SyntaxHighlighter* highlighter);
// The hunk header band: `surface` with hairlines just inside its edges.
void paint_hunk_band(DiffBody& b, Rect row);
// The colour of a highlight class.
vesk_ui::Color syntax_class_colour(const vesk_ui::tokens::colors::Colors& c, int highlight_class);

void paint_unified_rows(DiffBody& b);
void paint_split_rows(DiffBody& b);

}  // namespace git_client
