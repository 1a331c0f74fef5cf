// The file bar and the dispatch of the diff body; presses and hovering.
#include "views/diff_view.hpp"

#include <algorithm>
#include <string>

#include "app/git_client_app.hpp"
#include "framework/composite.hpp"
#include "framework/paint.hpp"
#include "framework/widget/button.hpp"
#include "repository/utf8.hpp"
#include "views/diff_paint.hpp"
#include "views/scrollbar.hpp"

namespace git_client {
namespace {

namespace button = vesk_ui::widget::button;
using vesk_ui::Color;
using vesk_ui::TextStyle;

// Counting starts at one, so 0 still takes a digit.
int decimal_digits(std::uint32_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Line numbers only grow through a patch, so the largest ones sit near its end.
// A side may have none near the end (a new or deleted file numbers one side
// only), so the scan also stops once nothing before the line can be larger:
// a hunk numbers at most one line a side per line from its start numbers on,
// and earlier hunks number below those. A frame reads a few lines, not the file.
std::uint32_t largest_line_number(const FileDiff& diff) {
    std::uint32_t old_max = 0, new_max = 0;
    bool old_seen = false, new_seen = false;
    for (std::size_t i = diff.lines.size(); i-- > 0 && !(old_seen && new_seen);) {
        const DiffLine& line = diff.lines[i];
        if (!old_seen && line.old_line) {
            old_max = *line.old_line;
            old_seen = true;
        }
        if (!new_seen && line.new_line) {
            new_max = *line.new_line;
            new_seen = true;
        }
        if (line.hunk < diff.hunks.size() && i >= diff.hunks[line.hunk].start) {
            const DiffHunk& hunk = diff.hunks[line.hunk];
            const std::uint64_t bound = std::uint64_t{std::max(hunk.old_start, hunk.new_start)} + (i - hunk.start);
            if (std::max(old_max, new_max) >= bound) break;
        }
    }
    return std::max(old_max, new_max);
}

struct LineCounts {
    std::size_t added = 0;
    std::size_t removed = 0;
};

// A missing diff counts as zero on both sides, so the file bar can be painted before there is one.
LineCounts count_lines(const FileDiff* diff) {
    LineCounts counts;
    if (!diff) return counts;
    for (const auto& line : diff->lines) {
        if (line.kind == LineKind::Added) ++counts.added;
        if (line.kind == LineKind::Removed) ++counts.removed;
    }
    return counts;
}

// A small on/off control of the file bar, right-aligned at `right`; answers its rectangle.
Rect paint_bar_toggle(ViewContext& ctx, const char* label, bool on, double right, double top, double height) {
    const auto& c = ctx.colors;
    const auto ext = ctx.text.measure_weighted(label, 1, 11.5f);
    // The width is the label plus 10 on each side. `paint_file_bar` works out the same 20 when it
    // decides whether a toggle fits, so the two must change together.
    const Rect r{right - ext.width - 20.0, top + 6.0, right, top + height - 6.0};
    if (on) {
        vesk_ui::paint::fill_round(ctx.scene, ctx.transform, r, 6.0, c.accent);
    } else {
        vesk_ui::surface::card(ctx.scene, ctx.transform, r, 6.0, c.background);
    }
    ctx.text.draw_text_weighted(ctx.scene, label, r.x0 + 10.0, r.y0 + (r.height() - ext.height) / 2.0, 1, 11.5f,
                                on ? Color::white() : c.text_muted, ctx.transform);
    return r;
}

// Paints the file bar; answers its height.
double paint_file_bar(ViewContext& ctx, Rect area) {
    auto& app = ctx.app;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const double L = area.x0, x1 = area.x1, top = area.y0;
    const double h = diff_file_bar_height(text);
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{L, top, x1, top + h}, c.surface);
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, L, x1, top + h - 1.0, vesk_ui::surface::edge_on(c.surface));

    const FileEntry* entry = app.selected_entry();
    if (!entry) {
        const char* hint = "Select a file to view its diff";
        const auto ext = text.measure(hint, 13.0f);
        text.draw_text(ctx.scene, hint, L + 16.0, top + (h - ext.height) / 2.0, 13.0f, c.text_muted, ctx.transform);
        return h;
    }

    const TextStyle code = TextStyle::code();
    const LineCounts counts = count_lines(app.selected_diff());
    const std::string counts_text =
        "+" + std::to_string(counts.added) + "  \u2212" + std::to_string(counts.removed);
    const auto counts_ext = text.measure_styled(counts_text, code, 12.0f);
    const double counts_x = x1 - 16.0 - counts_ext.width;
    text.draw_text_styled(ctx.scene, counts_text, counts_x, top + (h - counts_ext.height) / 2.0, code, 12.0f,
                          c.text_muted, ctx.transform);

    // The selection is read without a check because the return above has already handled having no
    // selected entry. Staged entries get no discard button.
    const bool worktree_side = app.selection->list != ChangeArea::Staged;
    double controls_x = counts_x;  // where the next control from the right ends
    if (worktree_side && app.repository_path) {
        const bool confirming = app.pending_discard.is_file();
        button::ButtonDescription d;
        d.label = confirming ? "Discard file?" : "Discard file";
        // Measured from the label in use, so the button widens to the left when it asks for
        // confirmation while its right edge stays 12 from the counts.
        const double width = text.measure_weighted(d.label, 1, 11.5f).width + 20.0;
        d.rect = Rect{counts_x - 12.0 - width, top + 6.0, counts_x - 12.0, top + h - 6.0};
        d.radius = 6.0;
        d.label_size = 11.5f;
        d.emphasis = button::emphasis::kPlain;
        d.tone = confirming ? button::tone::kDestructiveEmphasised : button::tone::kDestructive;
        d.hovered = app.views.pointer && d.rect.contains(*app.views.pointer);
        button::Button::paint(text, ctx.scene, c, d, ctx.transform);
        // Kept for `press_diff`, which tests presses against the rectangle painted last.
        app.views.discard_file_button = d.rect;
        controls_x = d.rect.x0;
    }
    // The toggles show only where they leave the name a fair room.
    const auto add_toggle = [&](const char* label, bool on, Rect& target) {
        const double toggle_width = text.measure_weighted(label, 1, 11.5f).width + 20.0;
        // With the left edge at 100, controls ending at 500 and a toggle 80 wide, 308 is left and
        // the toggle shows; a second one would leave 216 and is dropped. A dropped toggle keeps
        // the empty rectangle `paint_diff` gave it.
        if (controls_x - 12.0 - toggle_width - L <= 260.0) return;
        target = paint_bar_toggle(ctx, label, on, controls_x - 12.0, top, h);
        controls_x = target.x0;
    };
    // The order is also the priority: the first toggle takes the place furthest right, and the
    // second has to fit in what remains.
    add_toggle("Whitespace", app.settings.show_whitespace, app.views.whitespace_toggle);
    add_toggle("Wrap", app.settings.wrap_lines, app.views.wrap_toggle);
    // The name starts 16 in from the left, so these amounts leave a gap of 12 before the bare
    // counts or 8 before a control. The floor of 40 keeps the limit positive in a very narrow bar.
    const double title_limit = std::max(controls_x - L - (controls_x == counts_x ? 28.0 : 24.0), 40.0);

    const std::string title = entry->old_path ? printable_name(*entry->old_path) + "  \u2192  " + printable_name(entry->path)
                                              : printable_name(entry->path);
    const std::string shown = text.elide_to_width_weighted(title, 1, 13.0f, float(title_limit));
    const auto title_ext = text.measure_weighted(shown, 1, 13.0f);
    text.draw_text_weighted(ctx.scene, shown, L + 16.0, top + (h - title_ext.height) / 2.0, 1, 13.0f, c.text,
                            ctx.transform);
    return h;
}

// An alpha of 28 out of 255 is about 11 percent; `paint_rows` lays it over the background to get
// the row colours.
Color tint(const Color& base) { return Color::rgba8(base.r(), base.g(), base.b(), 28); }

// The longest line of the diff in characters; worked out once per shown diff.
std::size_t widest_columns(ViewCaches& caches, const FileDiff& diff) {
    // The key is the diff's address and line count, so a repeated call for the same diff costs
    // nothing, whatever its length.
    if (caches.widest_diff == &diff && caches.widest_line_count == diff.lines.size()) return caches.widest_columns;
    std::size_t widest = 0;
    for (const DiffLine& line : diff.lines) {
        // Without expanded tabs a line never has more columns than bytes, so one no longer than
        // the widest so far can be skipped unmeasured. Expanded tabs break that bound: an "a", a
        // tab and a "b" are 3 bytes but 9 columns.
        if (line.kind == LineKind::HunkHeader || (line.text.size() <= widest && !expands_tabs(line.text))) continue;
        widest = std::max(widest, drawn_columns(line.text));
    }
    caches.widest_diff = &diff;
    caches.widest_line_count = diff.lines.size();
    caches.widest_columns = widest;
    return widest;
}

}  // namespace

// Measures fixed sample text rather than the file name, so the bar's height doesn't depend on the
// selection.
double diff_file_bar_height(vesk_ui::text_render::TextRenderer& text) {
    return std::max(double(text.measure_weighted("Ag", 1, 13.0f).height) + 18.0, 36.0);
}

// Works without a diff too, so `paint_diff` can store a row height before it knows whether there
// is anything to show.
DiffMetrics diff_metrics(vesk_ui::text_render::TextRenderer& text, const FileDiff* diff) {
    namespace spacing = vesk_ui::tokens::spacing;
    const double s1 = spacing::S1;
    const TextStyle code = TextStyle::code();
    DiffMetrics m;
    const double m_height = text.measure_styled("M", code, kDiffCodeSize).height;
    m.row_height = std::max(m_height + 2.0, 18.0);
    m.text_offset = (m.row_height - m_height) / 2.0;
    // At least two digits are reserved, so short files share one number width; a largest line
    // number of 12345 reserves five.
    m.digits = std::max(diff ? decimal_digits(largest_line_number(*diff)) : 1, 2);
    m.number_width = text.measure_styled(std::string(std::size_t(m.digits), '0'), code, kDiffCodeSize).width;
    // The columns build on each other: the new column's edge includes the old one, and the gutter
    // includes both. The floors keep the gutter steady until the numbers outgrow it.
    m.old_column = std::max(m.number_width + 2.0 * s1, 40.0);
    m.new_column = m.old_column + std::max(m.number_width + 2.0 * s1, 44.0);
    m.gutter = std::max(m.new_column + 3.0 * s1, 96.0);
    return m;
}

double diff_text_width(const DiffMetrics& m, double body_width, bool split) {
    // In split layout each half holds one number column, so only `old_column` is taken off;
    // unified layout gives up the whole gutter.
    return split ? body_width / 2.0 - (m.old_column + vesk_ui::tokens::spacing::S1 + 10.0) : body_width - (m.gutter + 14.0);
}

std::size_t wrap_columns_for(double text_width, double advance) {
    // A little room is kept at the right edge; a very narrow body still wraps at a readable width.
    constexpr std::size_t kFewestColumns = 16;
    // Guards the division below against a font that measures as zero wide.
    if (advance <= 0.0) return kFewestColumns;
    // A text width of 608 with an advance of 7.5 gives 600 / 7.5 = 80 columns. The inner maximum
    // stops a negative width from being cast to an unsigned type.
    return std::max(kFewestColumns, static_cast<std::size_t>(std::max(text_width - 8.0, 0.0) / advance));
}

// Builds the full list just to count it, so the cost grows with the diff; `DiffRows::count` has
// the number at hand once rows are adopted.
std::size_t split_row_count(const FileDiff& diff) { return split_rows(diff).size(); }

namespace {

// The selected file's rows as the body shows them scrolled to `scroll`.
void paint_rows(ViewContext& ctx, const FileDiff& diff, const DiffMetrics& m, Rect body, double scroll) {
    auto& app = ctx.app;
    // The values are matched to the fields of `DiffBody` by position, so their order must follow
    // the struct. Fields after the tints keep their defaults unless set below.
    DiffBody b{ctx,
               diff,
               app.views.diff_rows,
               m,
               body,
               scroll,
               app.settings.syntax_highlight,
               // The body shows the window's background: the tints are laid over it once.
               vesk_ui::surface::composite_over(tint(ctx.colors.success), ctx.colors.background),
               vesk_ui::surface::composite_over(tint(ctx.colors.danger), ctx.colors.background)};
    // A conflicted file is resolved whole, by staging it: its hunks offer nothing.
    const FileEntry* selected = app.selected_entry();
    b.read_only = selected != nullptr && selected->status == FileStatus::Conflicted;
    b.words = &app.views.word_diff;
    b.whitespace = app.settings.show_whitespace;
    b.hscroll = app.diff_hscroll;
    b.chosen = app.chosen_lines();
    if (app.settings.split) {
        paint_split_rows(b);
    } else {
        paint_unified_rows(b);
    }
}

}  // namespace

// Paints the bar and body and refreshes the cached geometry that presses, hovering and
// `prepare_diff_ahead` read afterwards. The rows must be adopted before scrolling is corrected,
// and both must be done before painting.
void paint_diff(ViewContext& ctx, Rect area) {
    auto& app = ctx.app;
    auto& caches = app.views;
    // Emptied before anything can return early, so a frame showing a notice or no file leaves no
    // targets from the previous one to be pressed.
    caches.hunk_targets.clear();
    caches.line_targets.clear();
    caches.discard_file_button = {};
    caches.whitespace_toggle = {};
    caches.wrap_toggle = {};
    const double bar = paint_file_bar(ctx, area);
    caches.file_bar_height = bar;

    // The body shows the window's background, which nothing has covered yet.
    const Rect body{area.x0, area.y0 + bar, area.x1, area.y1};
    caches.diff_body = body;
    const FileDiff* diff = app.selected_diff();
    const DiffMetrics m = diff_metrics(ctx.text, diff);
    caches.diff_row_height = m.row_height;
    if (!diff || !body.is_present()) return;

    // Binary is tested first, so a binary file without lines gets its own notice instead of the
    // one for no changes.
    const char* notice = diff->is_binary ? "Binary file \u2014 no textual diff"
                         : diff->lines.empty() ? "No changes to display"
                                               : nullptr;
    if (notice) {
        ctx.text.draw_text(ctx.scene, notice, body.x0 + 24.0, body.y0 + 24.0, 14.0f, ctx.colors.text_muted,
                           ctx.transform);
        return;
    }

    const double advance = ctx.text.measure_styled("0", TextStyle::code(), kDiffCodeSize).width;
    const double text_width = diff_text_width(m, body.width(), app.settings.split);
    // Stored even while wrapping is off; `prepare_diff_ahead` reads it to tell whether the adopted
    // rows still match.
    caches.diff_wrap_columns = wrap_columns_for(text_width, advance);
    const std::size_t wrap = app.settings.wrap_lines ? caches.diff_wrap_columns : 0;
    // A change of wrapping (the toggle, or a new width) keeps the row at the top in place.
    const bool rewrapped = caches.diff_rows.shows(*diff) && caches.diff_rows.split() == app.settings.split &&
                           caches.diff_rows.wrap_columns() != wrap;
    // Must be read before `adopt` replaces the old row starts, because the scroll offset still
    // refers to them.
    const std::size_t top_row = caches.diff_rows.row_at(app.diff_scroll, m.row_height);
    caches.diff_rows.adopt(*diff, app.settings.split, wrap);
    if (rewrapped) {
        const double limit = std::max(caches.diff_rows.height(m.row_height) + 8.0 - body.height(), 0.0);
        app.diff_scroll = std::min(caches.diff_rows.top(top_row, m.row_height), limit);
    }
    // Sideways scrolling reaches the end of the longest line and no further;
    // wrapped lines have nothing to the side.
    caches.diff_hscroll_limit =
        wrap ? 0.0 : std::max(double(widest_columns(caches, *diff)) * advance + 24.0 - text_width, 0.0);
    // 200 columns at an advance of 7.5 in a text width of 608 allow 1500 + 24 - 608 = 916. A
    // narrower diff or a wider window lowers the limit, so the old offset is pulled back here.
    app.diff_hscroll = std::min(app.diff_hscroll, caches.diff_hscroll_limit);
    // Rows cut by the body's top or bottom edge would otherwise draw over the file bar or below
    // the area. The clip is popped before the scrollbar, which is painted over the rows.
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, body);
    paint_rows(ctx, *diff, m, body, app.diff_scroll);
    vesk_ui::paint::pop_clip(ctx.scene);
    paint_scrollbar(ctx, ScrollArea::Diff, body, caches.diff_rows.height(m.row_height) + 8.0, app.diff_scroll);
}

// Paints at most one page of rows beyond the visible ones per call and answers whether another
// call has work left. It reuses the rows and body of the last `paint_diff` and adopts nothing
// itself.
bool prepare_diff_ahead(ViewContext& ctx, double scale) {
    auto& app = ctx.app;
    auto& caches = app.views;
    const FileDiff* diff = app.selected_diff();
    const Rect body = caches.diff_body;
    // Derived the same way as in `paint_diff`; a toggle flipped since then makes `made_for` fail,
    // and the work waits for the next frame.
    const std::size_t wrap = app.settings.wrap_lines ? caches.diff_wrap_columns : 0;
    // Only what the last frame laid out, while it still holds.
    if (!diff || diff->is_binary || diff->lines.empty() || !body.is_present() ||
        !caches.diff_rows.made_for(*diff, app.settings.split, wrap)) {
        return false;
    }
    const DiffMetrics m = diff_metrics(ctx.text, diff);
    const double page = body.height();
    const double end = caches.diff_rows.height(m.row_height);
    // A pass covers a page beyond either edge; the next one is due once the
    // view has moved half a page, so that rows coming in are always prepared.
    const std::optional<int> next =
        caches.diff_ahead.next_page(AheadMark{diff, app.settings.split, wrap, scale, app.diff_scroll}, page / 2.0);
    if (!next) return false;
    // The painters record what a press can hit: rows drawn here are not on screen.
    const auto line_targets = caches.line_targets;
    // These are copies, since the painters write to the cached lists while the page is drawn.
    const auto hunk_targets = caches.hunk_targets;
    // Page 0 lies below the view and page 1 above it. With a page of 600 and a scroll of 300, the
    // first is painted from 900 if the rows reach past that, and the second from 0 because it
    // can't start above the top. At either end of the diff that page is passed over.
    if (*next == 0 && app.diff_scroll + page < end) paint_rows(ctx, *diff, m, body, app.diff_scroll + page);
    if (*next == 1 && app.diff_scroll > 0.0) paint_rows(ctx, *diff, m, body, std::max(app.diff_scroll - page, 0.0));
    caches.line_targets = line_targets;
    caches.hunk_targets = hunk_targets;
    return !caches.diff_ahead.done();
}

// Tries the bar's controls first, then the hunk buttons, then the line gutters, and the first hit
// takes the press. Everything is tested against rectangles from the last paint, so a press means
// what was on screen.
bool press_diff(GitClientApp& app, double x, double y) {
    const auto& caches = app.views;
    if (caches.discard_file_button.contains(x, y)) {
        app.press_discard_file();
        return true;
    }
    if (caches.whitespace_toggle.contains(x, y)) {
        app.flip_show_whitespace();
        return true;
    }
    if (caches.wrap_toggle.contains(x, y)) {
        app.flip_wrap_lines();
        return true;
    }
    for (const auto& target : caches.hunk_targets) {
        if (!target.rect.contains(x, y)) continue;
        const std::size_t hunk = target.hunk;
        // Two flags select four actions: `lines` narrows the action to the chosen lines of the
        // hunk, and `discard` picks discarding over staging.
        if (target.lines && target.discard) {
            app.press_discard_lines(hunk);
        } else if (target.lines) {
            // Staging drops a discard still awaiting confirmation, so a later press can't confirm
            // one asked for before the index changed. The discard branches leave that state to the
            // app.
            app.pending_discard = PendingDiscard::none();
            app.stage_chosen_lines(hunk);
        } else if (target.discard) {
            app.press_discard_hunk(hunk);
        } else {
            app.pending_discard = PendingDiscard::none();
            app.toggle_hunk_stage(hunk);
        }
        return true;
    }
    for (const auto& target : caches.line_targets) {
        if (!target.rect.contains(x, y)) continue;
        app.press_line(target.line, caches.press_extends);
        // Turns on `drag_line_choice`, which does nothing until a press has landed on a line.
        app.views.choosing_lines = true;
        return true;
    }
    return false;
}

void drag_line_choice(GitClientApp& app, double y) {
    const auto& caches = app.views;
    if (!caches.choosing_lines) return;
    for (const auto& target : caches.line_targets) {
        // Only the rows' heights matter while dragging down the gutter.
        if (y < target.rect.y0 || y >= target.rect.y1 || target.chosen) continue;
        // Passes true to extend the choice, whatever `press_extends` held for the first press. One
        // line is handled per call.
        app.press_line(target.line, true);
        return;
    }
}

void hover_diff(GitClientApp& app, double x, double y) {
    auto& caches = app.views;
    // Cleared first, so leaving all hunk buttons also ends the hover.
    caches.hovered_hunk.reset();
    for (const auto& target : caches.hunk_targets) {
        if (target.rect.contains(x, y)) {
            caches.hovered_hunk = target.hunk;
            return;
        }
    }
}

}  // namespace git_client
