// The diff body's rows in unified and split layout. Only rows that touch the
// body are laid out and painted.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "framework/widget/button.hpp"
#include "views/diff_paint.hpp"

namespace git_client {
namespace {

namespace button = vesk_ui::widget::button;
namespace syntax = vesk_ui::widget::code_editor::syntax;
using vesk_ui::Color;
using vesk_ui::TextStyle;
namespace spacing = vesk_ui::tokens::spacing;

constexpr double kS1 = spacing::S1;
constexpr double kS2 = spacing::S2;

bool is_char_boundary(std::string_view text, std::size_t at) {
    if (at == 0 || at == text.size()) return true;
    if (at > text.size()) return false;
    return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

void draw_number(DiffBody& b, const std::optional<std::uint32_t>& number, double right, double y) {
    if (!number) return;
    const std::string digits = std::to_string(*number);
    const TextStyle code = TextStyle::code();
    const auto ext = b.ctx.text.measure_styled(digits, code, kDiffCodeSize);
    b.ctx.text.draw_text_styled(b.ctx.scene, digits, right - ext.width, y, code, kDiffCodeSize,
                                b.ctx.colors.text_muted, b.ctx.transform);
}

void draw_code(DiffBody& b, std::string_view text, double x, double y, const Color& colour) {
    b.ctx.text.draw_text_styled(b.ctx.scene, text, x, y, TextStyle::code(), kDiffCodeSize, colour, b.ctx.transform);
}

// Columns drawn past each visible edge, so that the glyphs at the edge are
// shaped with the neighbours they have in the whole line (ligatures and
// contextual forms reach a few characters). More would only make the text's
// image wider: a new row costs shaping and pixels for every column drawn.
constexpr std::size_t kDrawSlack = 8;
// Columns highlighted past each visible edge of a line too long to be
// highlighted whole, so that a token cut there still highlights as it does whole.
constexpr std::size_t kHighlightSlack = 64;

// The part of a line of code text drawn at `x` that can show between the
// visible edges, and where it starts. Code text is monospace, so a column's x
// is its index times the advance; a line of megabytes costs only a screenful.
std::pair<std::string_view, double> visible_part(DiffBody& b, std::string_view text, double x,
                                                 std::size_t edge_slack = kDrawSlack) {
    if (b.visible_x1 <= b.visible_x0) return {text, x};
    const double advance = b.ctx.text.measure_styled("0", TextStyle::code(), kDiffCodeSize).width;
    if (advance <= 0.0) return {text, x};
    const std::size_t slack = b.exact_edges ? 0 : edge_slack;
    const double room = b.visible_x1 - std::max(x, b.visible_x0);
    // Rounding error never adds a column past an exact edge.
    const double shown = std::max(room / advance - (b.exact_edges ? 1e-6 : 0.0), 0.0);
    // Past a hidden left part: the slack kept before the visible edge, then what shows.
    const std::size_t hidden = x < b.visible_x0 ? static_cast<std::size_t>((b.visible_x0 - x) / advance + 1e-6) : 0;
    const std::size_t skip = hidden > slack ? hidden - slack : 0;
    const std::size_t columns = static_cast<std::size_t>(std::ceil(shown)) + (hidden - skip) + slack;
    // A column is at least one byte: a short enough line is shown whole.
    if (skip == 0 && text.size() <= columns) return {text, x};
    const auto step = [&](std::size_t at) {
        ++at;
        while (at < text.size() && !starts_column(text, at)) ++at;
        return at;
    };
    std::size_t from = 0, reached = 0;
    // A very long line starts from the nearest column mark before the hidden part's end.
    if (b.marks && b.marked_text == text.data() && !b.marks->bytes.empty()) {
        const std::size_t mark = std::min(skip / ColumnMarks::kEvery, b.marks->bytes.size() - 1);
        from = b.marks->bytes[mark];
        reached = mark * ColumnMarks::kEvery;
    }
    for (; reached < skip && from < text.size(); ++reached) from = step(from);
    std::size_t to = from;
    for (std::size_t column = 0; column < columns && to < text.size(); ++column) to = step(to);
    return {text.substr(from, to - from), x + double(skip) * advance};
}

// Code text cut to what can show.
void draw_visible_code(DiffBody& b, std::string_view text, double x, double y, const Color& colour) {
    const auto [part, part_x] = visible_part(b, text, x);
    draw_code(b, part, part_x, y, colour);
}

// The changed words of a paired removed or added line, as a stronger tint
// behind them. Code text is monospace: a character's x is its column times
// the advance.
void paint_word_spans(DiffBody& b, std::size_t index, double line_x, const Rect& row) {
    if (!b.words) return;
    const DiffLine& line = b.diff.lines[index];
    if (line.kind != LineKind::Added && line.kind != LineKind::Removed) return;
    const auto& spans = b.words->spans(b.diff, index);
    if (spans.empty()) return;
    const double advance = b.ctx.text.measure_styled("0", TextStyle::code(), kDiffCodeSize).width;
    const Color base = line.kind == LineKind::Added ? b.ctx.colors.success : b.ctx.colors.danger;
    const Color strong = Color::rgba8(base.r(), base.g(), base.b(), 72);
    const std::string_view text = line.text;
    std::size_t at = 0, column = 0;
    const bool tabs = expands_tabs(text);
    const auto column_at = [&](std::size_t byte) {
        for (; at < byte && at < text.size(); ++at) column = column_after(column, text, at, tabs);
        return column;
    };
    for (const ChangedSpan& span : spans) {
        const double x0 = std::max(line_x + double(column_at(span.from)) * advance, b.visible_x0);
        const double x1 = std::min(line_x + double(column_at(span.to)) * advance, b.visible_x1);
        if (x1 <= x0) continue;
        vesk_ui::paint::fill_rect(b.ctx.scene, b.ctx.transform, Rect{x0, row.y0 + 1.0, x1, row.y1 - 1.0}, strong);
    }
}

// A changed line's gutter answers presses (choosing the line for line
// staging); a chosen line shows an accent bar and a tinted gutter.
void mark_line_gutter(DiffBody& b, std::size_t index, const Rect& gutter) {
    if (b.read_only) return;
    const DiffLine& line = b.diff.lines[index];
    if (line.kind != LineKind::Added && line.kind != LineKind::Removed) return;
    const Rect shown = gutter.intersect(b.body);
    if (!shown.is_present()) return;
    const bool chosen = b.chosen && b.chosen->contains(index);
    b.ctx.app.views.line_targets.push_back(LineTarget{index, shown, chosen});
    if (!chosen) return;
    const Color accent = b.ctx.colors.accent;
    vesk_ui::paint::fill_rect(b.ctx.scene, b.ctx.transform, gutter,
                              Color::rgba8(accent.r(), accent.g(), accent.b(), 48));
    vesk_ui::paint::fill_rect(b.ctx.scene, b.ctx.transform, Rect{gutter.x0, gutter.y0, gutter.x0 + 3.0, gutter.y1},
                              accent);
}

// Draws the hunk buttons from the right edge and records them; answers the leftmost button's left edge.
double paint_hunk_buttons(DiffBody& b, std::size_t hunk, double top) {
    auto& app = b.ctx.app;
    auto& caches = app.views;
    const bool staged = app.selection && app.selection->list == ChangeArea::Staged;
    const bool hovered = caches.hovered_hunk == hunk;
    double right = b.body.x1 - kS2;
    const auto add_button = [&](const std::string& label, int tone, bool discard, bool lines) {
        const double width = b.ctx.text.measure_weighted(label, 1, 11.0f).width + 20.0;
        button::ButtonDescription d;
        d.label = label;
        d.rect = Rect{right - width, top + 2.0, right, top + b.m.row_height - 2.0};
        d.radius = 5.0;
        d.label_size = 11.0f;
        d.emphasis = button::emphasis::kPlain;
        d.tone = tone;
        d.hovered = caches.pointer && d.rect.contains(*caches.pointer);
        button::Button::paint(b.ctx.text, b.ctx.scene, b.ctx.colors, d, b.ctx.transform);
        // A button half under the file bar only answers in its visible part.
        const Rect visible = d.rect.intersect(b.body);
        if (visible.is_present()) caches.hunk_targets.push_back(HunkTarget{hunk, visible, discard, lines});
        right = d.rect.x0 - kS2;
        return d.rect.x0;
    };
    const LineChoice* choice = app.chosen_lines();
    const bool lines = choice && choice->hunk == hunk;
    const std::string count = lines ? " (" + std::to_string(choice->lines.size()) + ")" : std::string();
    const char* stage_label = lines ? (staged ? "Unstage lines" : "Stage lines") : (staged ? "Unstage hunk" : "Stage hunk");
    double leftmost = add_button(stage_label + count, hovered ? button::tone::kNeutral : button::tone::kQuiet, false,
                                 lines);
    if (!staged) {
        const bool confirming = lines ? app.pending_discard.is_lines(hunk) : app.pending_discard.is_hunk(hunk);
        const std::string label = lines ? (confirming ? "Discard lines?" : "Discard lines") + count
                                        : std::string(confirming ? "Discard?" : "Discard");
        leftmost = add_button(label,
                              hovered || confirming ? button::tone::kDestructiveEmphasised : button::tone::kDestructive,
                              true, lines);
    }
    return leftmost;
}

// Finding a definition scans the whole catalogue, so each token is looked up
// once; painting happens only on the interface thread.
const syntax::SyntaxHighlighter* highlighter_for(const DiffBody& b, const std::string& token) {
    if (!b.syntax) return nullptr;
    static std::map<std::string, syntax::SyntaxHighlighter> known;
    auto it = known.find(token);
    if (it == known.end()) it = known.emplace(token, syntax::SyntaxHighlighter::for_token_or_plain(token)).first;
    return &it->second;
}

}  // namespace

std::size_t DiffBody::first_visible_row() const { return rows.row_at(scroll, m.row_height); }

std::size_t DiffBody::last_visible_row() const {
    return std::min(rows.count(), rows.row_at(scroll + body.height(), m.row_height) + 1);
}

Color syntax_class_colour(const vesk_ui::tokens::colors::Colors& c, int highlight_class) {
    switch (highlight_class) {
        case 0: return c.emphasis;
        case 1:
        case 2: return c.info;
        case 3:
        case 11: return c.warning;
        case 4:
        case 5: return c.success;
        case 6: return c.text_muted;
        case 7:
        case 8: return c.text_body;
        case 9:
        case 10: return c.danger;
        default: return c.text;
    }
}

namespace {

// The text as drawn: with `tabs`, each tab turned into the spaces up to its stop.
std::string expand_tabs(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2 * kTabColumns);
    std::size_t column = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char ch = text[at];
        const std::size_t next = column_after(column, text, at, true);
        if (ch == '\t') {
            out.append(next - column, ' ');
        } else {
            out += ch;
        }
        column = next;
    }
    return out;
}

// Spaces as faint middle dots and tabs as an arrow at the start of their
// stretch, column for column over the text as drawn; empty when the text has
// no whitespace. Drawn as one run, so a line costs a single extra draw.
std::string whitespace_marks(std::string_view text, bool tabs) {
    std::string marks;
    bool any = false;
    std::size_t column = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t next = column_after(column, text, at, tabs);
        if (next == column) continue;  // inside a character
        if (byte == ' ') {
            marks += "\u00b7";
            any = true;
        } else if (byte == '\t') {
            marks += "\u2192";
            marks.append(next - column - 1, ' ');
            any = true;
        } else {
            marks += ' ';
        }
        column = next;
    }
    return any ? marks : std::string();
}

}  // namespace

void draw_line_text(DiffBody& b, std::string_view line_text, double line_x, double y,
                    const syntax::SyntaxHighlighter* highlighter) {
    const auto& c = b.ctx.colors;
    const Color mark_colour = c.text_muted.with_alpha(0.6f);
    // A line of reasonable size is drawn with its tabs expanded, so that every
    // column (and a highlight's or a mark's x) is its index times the advance.
    std::string expanded;
    if (expands_tabs(line_text)) {
        if (b.whitespace) {
            const std::string marks = whitespace_marks(line_text, true);
            if (!marks.empty()) draw_visible_code(b, marks, line_x, y, mark_colour);
        }
        expanded = expand_tabs(line_text);
        line_text = expanded;
    } else if (b.whitespace) {
        const auto [part, part_x] = visible_part(b, line_text, line_x);
        const std::string marks = whitespace_marks(part, false);
        if (!marks.empty()) draw_code(b, marks, part_x, y, mark_colour);
    }
    // Shaping sees only the visible columns.
    const auto visible = visible_part(b, line_text, line_x);
    const std::string_view text = visible.first;
    double x = visible.second;
    if (!highlighter) {
        draw_code(b, text, x, y, c.text);
        return;
    }
    // A line of reasonable size is highlighted whole (its spans are cached),
    // so that a comment or string running in from the left keeps its colour;
    // past 64 KiB only the visible columns and some either side are.
    const bool whole = line_text.size() <= kLongLineBytes;
    const std::string_view highlighted = whole ? line_text : visible_part(b, line_text, line_x, kHighlightSlack).first;
    const std::size_t from_byte = std::size_t(text.data() - highlighted.data());
    const std::size_t to_byte = from_byte + text.size();
    const auto& spans = highlighter->line_spans(highlighted);
    const TextStyle code = TextStyle::code();
    auto& renderer = b.ctx.text;
    std::size_t cursor = 0;
    // Text between spans has no class of its own: it is drawn in `text`.
    const auto draw_piece = [&](std::size_t from, std::size_t to, const Color& colour) {
        from = std::max(from, from_byte);
        to = std::min(to, to_byte);
        if (to <= from) return;
        const std::string_view piece = highlighted.substr(from, to - from);
        draw_code(b, piece, x, y, colour);
        x += renderer.measure_styled(piece, code, kDiffCodeSize).width;
    };
    for (const auto& span : spans) {
        if (span.start < cursor || span.end < span.start || !is_char_boundary(highlighted, span.start) ||
            !is_char_boundary(highlighted, span.end)) {
            continue;
        }
        if (span.start >= to_byte) break;
        draw_piece(cursor, span.start, c.text);
        draw_piece(span.start, span.end, syntax_class_colour(c, span.highlight_class));
        cursor = span.end;
    }
    draw_piece(cursor, to_byte, c.text);
}

void draw_content_line(DiffBody& b, std::size_t index, double text_x, double top, double row_x0, double row_x1,
                       const Color& colour, const syntax::SyntaxHighlighter* highlighter) {
    const DiffLine& line = b.diff.lines[index];
    const auto draw = [&](double line_x, double piece_top) {
        paint_word_spans(b, index, line_x, Rect{row_x0, piece_top, row_x1, piece_top + b.m.row_height});
        const double text_y = piece_top + b.m.text_offset;
        if (line.kind == LineKind::Context || line.kind == LineKind::Added || line.kind == LineKind::Removed) {
            draw_line_text(b, line.text, line_x, text_y, highlighter);
        } else {
            draw_visible_code(b, line.text, line_x, text_y, colour);
        }
    };
    b.marks = b.rows.column_marks(index);
    b.marked_text = line.text.data();
    const std::size_t pieces = line_pieces(line, b.rows.wrap_columns());
    if (pieces == 1) {
        draw(text_x, top);
        b.marks = nullptr;
        return;
    }
    // Piece k shows columns [k·wrap, (k+1)·wrap): the line is drawn shifted
    // left by k·wrap columns and clipped to the wrap width, so that only those
    // columns are shaped.
    const double advance = b.ctx.text.measure_styled("0", TextStyle::code(), kDiffCodeSize).width;
    const double width = double(b.rows.wrap_columns()) * advance;
    const double saved_x0 = b.visible_x0, saved_x1 = b.visible_x1;
    for (std::size_t k = 0; k < pieces; ++k) {
        const double piece_top = top + double(k) * b.m.row_height;
        if (piece_top >= b.body.y1) break;
        if (piece_top + b.m.row_height <= b.body.y0) continue;
        const Rect piece{text_x, piece_top, std::min(text_x + width, saved_x1), piece_top + b.m.row_height};
        b.visible_x0 = std::max(piece.x0, saved_x0);
        b.visible_x1 = piece.x1;
        b.exact_edges = true;
        vesk_ui::paint::push_clip(b.ctx.scene, b.ctx.transform, piece);
        draw(text_x - double(k) * width, piece_top);
        vesk_ui::paint::pop_clip(b.ctx.scene);
    }
    b.exact_edges = false;
    b.marks = nullptr;
    b.visible_x0 = saved_x0;
    b.visible_x1 = saved_x1;
}

void paint_hunk_band(DiffBody& b, Rect row) {
    auto& scene = b.ctx.scene;
    const auto& c = b.ctx.colors;
    vesk_ui::paint::fill_rect(scene, b.ctx.transform, row, c.surface);
    const Color edge = vesk_ui::surface::edge_on(c.surface);
    // Centred half a pixel inside the top and bottom edges.
    vesk_ui::paint::hairline_h(scene, b.ctx.transform, row.x0, row.x1, row.y0, edge);
    vesk_ui::paint::hairline_h(scene, b.ctx.transform, row.x0, row.x1, row.y1 - 1.0, edge);
}

void paint_unified_rows(DiffBody& b) {
    auto& ctx = b.ctx;
    const auto& c = ctx.colors;
    const auto& lines = b.diff.lines;
    const double x0 = b.body.x0, x1 = b.body.x1;
    const TextStyle code = TextStyle::code();
    const syntax::SyntaxHighlighter* highlighter = highlighter_for(b, b.diff.language);
    b.visible_x0 = x0;
    b.visible_x1 = x1;

    const std::size_t last = b.last_visible_row();
    std::vector<std::size_t> content_rows;
    for (std::size_t r = b.first_visible_row(); r < last; ++r) {
        const std::size_t index = b.rows.row(r).left;
        const DiffLine& line = lines[index];
        const double top = b.row_top(r);
        const Rect row{x0, top, x1, b.row_bottom(r)};
        if (row.y1 <= b.body.y0 || row.y0 >= b.body.y1) continue;
        switch (line.kind) {
            case LineKind::Added: vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, row, b.added_tint); break;
            case LineKind::Removed: vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, row, b.removed_tint); break;
            case LineKind::Meta: vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, row, c.surface); break;
            case LineKind::HunkHeader: paint_hunk_band(b, row); break;
            case LineKind::Context: break;
        }
        const double text_y = top + b.m.text_offset;
        draw_number(b, line.old_line, x0 + b.m.old_column, text_y);
        draw_number(b, line.new_line, x0 + b.m.new_column, text_y);
        vesk_ui::paint::hairline_v(ctx.scene, ctx.transform, x0 + b.m.gutter - kS1, row.y0, row.y1, c.border);
        if (line.kind == LineKind::Added) draw_code(b, "+", x0 + b.m.gutter, text_y, c.success);
        if (line.kind == LineKind::Removed) draw_code(b, "-", x0 + b.m.gutter, text_y, c.danger);

        mark_line_gutter(b, index, Rect{x0, row.y0, x0 + b.m.gutter - kS1, row.y1});
        if (line.kind != LineKind::HunkHeader) {
            content_rows.push_back(r);
            continue;
        }
        // Hunk headers stay put when the text scrolls sideways.
        const double text_x = x0 + b.m.gutter + 14.0;
        const double leftmost = b.read_only ? b.body.x1 : paint_hunk_buttons(b, line.hunk, top);
        // Cut so that the header never runs under its buttons.
        const double room = std::max(leftmost - kS2 - text_x, 0.0);
        const std::string shown = ctx.text.elide_to_width_style(line.text, code, kDiffCodeSize, float(room));
        draw_code(b, shown, text_x, text_y, c.info);
    }

    // The text, scrolled sideways, never runs into the gutter.
    const Rect code_area{x0 + b.m.gutter + 12.0, b.body.y0, x1, b.body.y1};
    if (content_rows.empty() || !code_area.is_present()) return;
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, code_area);
    b.visible_x0 = code_area.x0;
    const double text_x = x0 + b.m.gutter + 14.0 - b.hscroll;
    for (const std::size_t r : content_rows) {
        const std::size_t index = b.rows.row(r).left;
        draw_content_line(b, index, text_x, b.row_top(r), x0, x1, c.text_muted, highlighter);
    }
    vesk_ui::paint::pop_clip(ctx.scene);
}

void paint_split_rows(DiffBody& b) {
    auto& ctx = b.ctx;
    const auto& c = ctx.colors;
    const auto& lines = b.diff.lines;
    const double x0 = b.body.x0, x1 = b.body.x1;
    const double mid = (x0 + x1) / 2.0;
    const syntax::SyntaxHighlighter* highlighter = highlighter_for(b, "text");

    // The first pass paints a cell's background and number, the second its
    // text, scrolled sideways and clipped to the right of the numbers.
    const auto paint_side = [&](std::size_t index, bool left, double side_x0, double side_x1, double top,
                                double bottom, bool text_pass) {
        if (index == SplitRow::kNone) return;
        const DiffLine& line = lines[index];
        const Rect cell{side_x0, top, side_x1, bottom};
        const double number_right = side_x0 + b.m.old_column + kS1;
        const double text_y = top + b.m.text_offset;
        if (text_pass) {
            const double text_x = number_right + 10.0 - b.hscroll;
            draw_content_line(b, index, text_x, top, side_x0, side_x1,
                              line.kind == LineKind::HunkHeader ? c.info : c.text_muted, highlighter);
            return;
        }
        if (line.kind == LineKind::Meta) vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, cell, c.surface);
        if (line.kind == LineKind::HunkHeader) paint_hunk_band(b, cell);
        if (left && line.kind == LineKind::Removed) {
            vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, cell, b.removed_tint);
        }
        if (!left && line.kind == LineKind::Added) vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, cell, b.added_tint);
        draw_number(b, left ? line.old_line : line.new_line, number_right, text_y);
    };

    const std::size_t last = b.last_visible_row();
    std::vector<std::pair<std::size_t, SplitRow>> rows;
    for (std::size_t r = b.first_visible_row(); r < last; ++r) {
        if (b.row_bottom(r) > b.body.y0 && b.row_top(r) < b.body.y1) rows.emplace_back(r, b.rows.row(r));
    }
    // Each half clips its own text so the left side never runs into the right.
    for (const bool left : {true, false}) {
        const Rect half = left ? Rect{x0, b.body.y0, mid, b.body.y1} : Rect{mid, b.body.y0, x1, b.body.y1};
        vesk_ui::paint::push_clip(ctx.scene, ctx.transform, half);
        for (const auto& [r, row] : rows) {
            paint_side(left ? row.left : row.right, left, half.x0, half.x1, b.row_top(r), b.row_bottom(r), false);
        }
        const Rect text_area{half.x0 + b.m.old_column + kS1 + 8.0, half.y0, half.x1, half.y1};
        vesk_ui::paint::push_clip(ctx.scene, ctx.transform, text_area);
        b.visible_x0 = text_area.x0;
        b.visible_x1 = text_area.x1;
        for (const auto& [r, row] : rows) {
            paint_side(left ? row.left : row.right, left, half.x0, half.x1, b.row_top(r), b.row_bottom(r), true);
        }
        vesk_ui::paint::pop_clip(ctx.scene);
        vesk_ui::paint::pop_clip(ctx.scene);
    }
    vesk_ui::paint::hairline_v(ctx.scene, ctx.transform, mid, b.body.y0, b.body.y1, c.border);
}

}  // namespace git_client
