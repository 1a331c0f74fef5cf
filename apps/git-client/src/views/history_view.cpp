/*
 * Paints the commit list with its graph and the detail of the selected commit, and answers presses
 * on both. A list paint measures the text, stores the rows' geometry in `app.views`, lays down the
 * graph's lines and then draws the visible rows over them. The detail paint stores the rectangles
 * of its file rows and of the id control. Presses are matched against those stored rectangles, so
 * they answer for what was last painted. In idle time the same band and row code runs for the
 * stretch just outside the view.
 */
#include "views/history_view.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "app/git_client_app.hpp"
#include "app/history_work.hpp"
#include "framework/band_pictures.hpp"
#include "framework/clipboard.hpp"
#include "framework/composite.hpp"
#include "framework/cubic.hpp"
#include "framework/paint.hpp"
#include "framework/widget/avatar.hpp"
#include "repository/utf8.hpp"
#include "views/commit_age.hpp"
#include "views/changes_view.hpp"
#include "views/diff_paint.hpp"
#include "views/history_lanes.hpp"
#include "views/pill.hpp"
#include "views/root_view.hpp"
#include "views/scrollbar.hpp"
#include "views/status_colour.hpp"

namespace git_client {
namespace {

using vesk_ui::Color;
using vesk_ui::TextStyle;
using Colors = vesk_ui::tokens::colors::Colors;

constexpr double kS1 = vesk_ui::tokens::spacing::S1;
constexpr double kS2 = vesk_ui::tokens::spacing::S2;
constexpr float kPillTextSize = 12.0f;
constexpr int kPillWeight = 1;

// Heights are taken from one sample string rather than from the commits' own text, so every row
// can share the same metrics.
double ag_height(vesk_ui::text_render::TextRenderer& text, const TextStyle& style, float size) {
    return text.measure_styled("Ag", style, size).height;
}

// The result points into `id`, so the string behind it must outlive the view. An id shorter than
// `n` comes back whole.
std::string_view prefix(std::string_view id, std::size_t n) { return id.substr(0, std::min(id.size(), n)); }

// A square with sides of twice the radius, rounded by that radius, leaves no straight edge and so
// is a circle.
void fill_circle(ViewContext& ctx, double cx, double cy, double radius, const Color& colour) {
    vesk_ui::paint::fill_round(ctx.scene, ctx.transform, Rect{cx - radius, cy - radius, cx + radius, cy + radius},
                               radius, colour);
}

struct PillColours {
    Color fill;
    Color text;
};

PillColours pill_colours(const Colors& c, RefKind kind) {
    switch (kind) {
        case RefKind::Head: return {c.accent, Color::white()};
        case RefKind::Branch: return {c.accent_soft, c.text};
        case RefKind::RemoteBranch: return {c.success.with_alpha(60.0f / 255.0f), Color::white()};
        case RefKind::Tag: return {c.warning.with_alpha(220.0f / 255.0f), c.background};
    }
    // A kind without a case of its own looks like a branch.
    return {c.accent_soft, c.text};
}


// The layout's lane for the row wins. A row past the end of `row_lanes` falls back to the lane
// kept in the commit itself, so `row` must be a valid index into the listed commits.
std::size_t row_lane(const GitClientApp& app, std::size_t row) {
    const GraphLayout& graph = listed_graph(app);
    return row < graph.row_lanes.size() ? graph.row_lanes[row] : listed_commits(app)[row].lane;
}

// With a pitch of 72 and a scroll of 100, row 2 starts 2 * 72 - 100 = 44 below the list's top.
// Rows scrolled off lie at smaller heights than the list's top.
double row_top(const Rect& list, double scroll, const HistoryMetrics& m, std::size_t row) {
    return list.y0 - scroll + double(row) * m.row_pitch;
}

// The edges that cross heights `top` to `bottom`, drawn with `scene` and
// `at`; row 0's top lies at `rows_top`. Lines are cut a little past that
// stretch: what they draw inside it is what the whole lines draw there.
void draw_edges_between(ViewContext& ctx, vesk_ui::Scene& scene, const vesk_ui::Affine& at, double top,
                        double bottom, double rows_top, const HistoryMetrics& m, const LaneGeometry& lanes) {
    auto& app = ctx.app;
    const std::size_t count = listed_commits(app).size();
    // The pitch is a divisor below.
    if (m.row_pitch <= 0.0) return;
    // Rows whose centres reach the stretch, one more each way.
    const double centre = m.row_height / 2.0;
    // With a pitch of 72, a row height of 68 and `rows_top` at 0, a stretch from 500 to 700 gives
    // floor(466 / 72) - 1 = 5 and ceil(666 / 72) + 1 = 11, so rows 5 to 11 are asked for.
    const double first_f = std::floor((top - rows_top - centre) / m.row_pitch) - 1.0;
    const double last_f = std::ceil((bottom - rows_top - centre) / m.row_pitch) + 1.0;
    // Negative values become 0 before the cast, as converting a negative double to an unsigned
    // type is undefined. `last` may run past the end of the list, because `for_rows` stops at its
    // last block.
    const std::size_t first = first_f <= 0.0 ? 0 : static_cast<std::size_t>(first_f);
    const std::size_t last = last_f <= 0.0 ? 0 : static_cast<std::size_t>(last_f);
    const GraphEdgeIndex& index = app.views.graph_edges;
    index.for_rows(first, last, [&](const GraphEdge& edge) {
        // An edge naming a row the list does not have is left out whole rather than cut at the
        // last row.
        if (edge.row >= count || edge.parent_row >= count) return;
        const double child_y = rows_top + double(edge.row) * m.row_pitch + centre;
        const double parent_y = rows_top + double(edge.parent_row) * m.row_pitch + centre;
        // An edge whose ends lie on opposite sides of the stretch still crosses
        // it, so only one wholly above or wholly below is skipped.
        const double edge_top = std::min(child_y, parent_y), edge_bottom = std::max(child_y, parent_y);
        // The index answers by whole rows and with a row to spare each way, so the exact heights
        // are tested again here.
        if (edge_bottom < top || edge_top > bottom) return;
        const double child_x = lanes.centre(edge.lane);
        const double parent_x = lanes.centre(edge.parent_lane);
        // Inside the squeezed band lines are thin so neighbouring lanes stay apart.
        const bool thin = lanes.squeezed(edge.lane) && lanes.squeezed(edge.parent_lane);
        const double width = thin ? 1.0 : 2.0;
        // The higher of the two lanes gives the colour, so an edge between lanes 0 and 2 has lane
        // 2's colour along its whole length, whichever end is the parent.
        const Color colour = lane_colour(ctx.colors, std::max(edge.lane, edge.parent_lane));
        // Cut ends lie past the stretch by more than the line's half width and
        // its blended edge, so its caps and ends never show.
        const double margin = width + 2.0;
        // Two different lanes can come here too. The band is 30 wide between its outer centres, so
        // with more than 61 lanes in it neighbours lie less than 0.5 apart, and the bar then
        // stands at the child's x.
        if (std::abs(child_x - parent_x) < 0.5) {
            // A lane going straight down: its ends lie under the commits' dots,
            // so it needs no caps, and a bar costs far less than a stroke.
            vesk_ui::paint::bar_v(scene, at, child_x, std::max(edge_top, top - margin),
                                  std::min(edge_bottom, bottom + margin), width, colour);
            return;
        }
        // Both inner points sit at half height, straight below or above their own ends. The curve
        // therefore leaves each dot vertically, and its height runs in one direction from child to
        // parent.
        const double mid_y = (child_y + parent_y) / 2.0;
        const vesk_ui::Cubic whole{{child_x, child_y}, {child_x, mid_y}, {parent_x, mid_y}, {parent_x, parent_y}};
        // An edge to a parent far down the list is stroked only where it can
        // show: a stroke costs as much as its whole length.
        const auto shown = vesk_ui::cubic_between_heights(whole, top - margin, bottom + margin);
        if (!shown) return;
        vesk_ui::Path path;
        path.move_to(shown->p0.x, shown->p0.y);
        path.cubic_to(shown->p1.x, shown->p1.y, shown->p2.x, shown->p2.y, shown->p3.x, shown->p3.y);
        vesk_ui::paint::stroke_path(scene, at, path, width, colour);
    });
}

// Rows of the graph in one of its kept bands: a band a few rows tall stays
// within the pixel pool's buffers at device scale 2.
constexpr double kGraphBandRows = 2.0;
// Bands made in one idle step: input waits for one step at most.
constexpr std::size_t kGraphBandsAStep = 3;

// What the graph's pixels depend on besides where it is: the edges, the
// lanes' places and colours and the rows' pitch.
std::string graph_look(ViewContext& ctx, const Rect& list, const HistoryMetrics& m, const LaneGeometry& lanes) {
    std::string look;
    // Appends the value's raw bytes. The string is a key to compare within this run, not text to
    // show, and a value added here should have no padding, since padding bytes may differ between
    // equal values.
    const auto add = [&](const auto& value) { look.append(reinterpret_cast<const char*>(&value), sizeof value); };
    // The generation stands for all the edges at once, so the index must have adopted the current
    // layout before the key is made.
    add(ctx.app.views.graph_edges.generation());
    add(listed_commits(ctx.app).size());
    add(m.row_pitch);
    add(m.row_height);
    add(lanes.full);
    add(lanes.total);
    add(lanes.band_x0 - list.x0);
    add(lanes.band_pitch);
    // `lane_colour` repeats after six lanes, so these six cover every lane. If that cycle grows,
    // this loop has to grow with it, or a change in the added colours would leave old bands in
    // use.
    for (std::size_t lane = 0; lane < 6; ++lane) {
        const Color c = lane_colour(ctx.colors, lane);
        for (const float channel : {c.red, c.green, c.blue, c.alpha}) add(channel);
    }
    return look;
}

// The graph's edges over `area` of the list from bands drawn once and copied
// while the graph stays the same (bands missing are drawn in place); with
// `most_made`, in idle time, makes up to that many missing bands instead and
// answers how many are left. Row 0's top lies at `rows_top`.
std::size_t graph_bands(ViewContext& ctx, const Rect& list, const Rect& area, double rows_top, const HistoryMetrics& m,
                        const LaneGeometry& lanes, std::optional<std::size_t> most_made = std::nullopt) {
    auto& caches = ctx.app.views;
    // Adopting comes first, because both the key and the edge drawing below read the index. When
    // the layout is unchanged this returns early, so calling it for each paint costs little.
    caches.graph_edges.adopt(listed_graph(ctx.app));
    // The lanes' lines lie between the first lane's centre and the last's.
    const double right = std::min(list.x1, lanes.centre(lanes.total == 0 ? 0 : lanes.total - 1) + 4.0);
    const Rect graph{list.x0, area.y0, right, area.y1};
    const auto draw = [&](vesk_ui::Scene& into, const vesk_ui::Affine& at, double top, double bottom) {
        draw_edges_between(ctx, into, at, top, bottom, rows_top, m, lanes);
    };
    // Two rows make a band, which is 144 high at a pitch of 72. Bands are placed from `rows_top`,
    // so they move with the rows when the list scrolls.
    const double band = kGraphBandRows * m.row_pitch;
    const std::string look = graph_look(ctx, list, m, lanes);
    // Both calls must get the same rectangle edges, band height, key and drawing, or the bands
    // made in idle time would not be the ones a later paint looks for.
    if (most_made) return caches.graph_bands.prepare(ctx.scene, ctx.transform, graph, rows_top, band, look, draw, *most_made);
    caches.graph_bands.paint(ctx.scene, ctx.transform, graph, rows_top, band, look, draw);
    return 0;
}

// Draws the pills laid out from `tx` up to `limit`; answers whether any was drawn.
bool paint_pills(ViewContext& ctx, const CommitRow& commit, double tx, double y, double limit) {
    const auto pills = layout_ref_pills(ctx.text, commit.refs, tx, limit);
    for (const PlacedPill& placed : pills) {
        const PillColours colours = pill_colours(ctx.colors, placed.kind);
        paint_pill(ctx, placed.pill, placed.label, kPillWeight, kPillTextSize, placed.x, y, colours.fill,
                   colours.text, false);
    }
    // `layout_ref_pills` keeps the first pill however little room there is, so this is true
    // exactly when the commit has refs.
    return !pills.empty();
}

// Draws one commit over the graph's lines, so its dot covers the line ends that meet at its
// centre. `index` must be within the listed commits. It also runs for rows outside the view, so
// nothing here may assume that the row can be seen.
void paint_row(ViewContext& ctx, const Rect& list, const Rect& row, std::size_t index, const HistoryMetrics& m,
               const LaneGeometry& lanes) {
    const double tx = lanes.text_x;
    auto& app = ctx.app;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const CommitRow& commit = listed_commits(app)[index];
    const double top = row.y0;

    if (index == app.selected_commit) {
        vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, row, c.lift(0.72f));
        vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{row.x0, row.y0, row.x0 + 3.0, row.y1}, c.accent);
    }

    const std::size_t lane = row_lane(app, index);
    const double cx = lanes.centre(lane);
    const double cy = top + m.row_height / 2.0;
    const bool merge = commit.parents.size() >= 2;
    // Lanes in the band can lie close together, so dots there are small and a merge is told only
    // by its size. At full pitch a merge is a ring, made by laying a circle in the background's
    // colour over the larger dot.
    if (lanes.squeezed(lane)) {
        fill_circle(ctx, cx, cy, merge ? 3.5 : 2.5, lane_colour(c, lane));
    } else {
        fill_circle(ctx, cx, cy, merge ? 6.5 : 5.0, lane_colour(c, lane));
        if (merge) fill_circle(ctx, cx, cy, 2.0, c.background);
    }

    const std::string_view short_id = prefix(commit.id, 7);
    const auto id_ext = text.measure_styled(short_id, TextStyle::code(), 12.0f);
    // The id is set against the right edge, so its measured width decides how far pills, or a
    // summary on the same line, may reach.
    const double id_x = list.x1 - 14.0 - id_ext.width;
    text.draw_text_styled(ctx.scene, short_id, id_x, top + 10.0, TextStyle::code(), 12.0f, c.text_muted,
                          ctx.transform);

    const double beside_id = id_x - kS2 - 14.0;
    const bool pills = paint_pills(ctx, commit, tx, top + 9.0, beside_id);
    // Pills take the first line beside the id and push the summary below them, where it has the
    // full width. With a pill height of 18 the summary starts at 9 + 18 + 3 = 30 below the row's
    // top. Without pills it stays at 10, and must then stop short of the id.
    const double summary_y = pills ? top + 9.0 + m.pill_height + 3.0 : top + 10.0;
    const double summary_limit = pills ? list.x1 - 14.0 : beside_id;
    const std::string summary = text.elide_to_width_weighted(commit.summary, 1, 13.0f,
                                                             float(std::max(summary_limit - tx, 12.0)));
    text.draw_text_weighted(ctx.scene, summary, tx, summary_y, 1, 13.0f, c.text, ctx.transform);
    auto& drawn = app.views.commit_rows;
    // Rows painted ahead can lie outside the stored range, and they leave it alone. The first test
    // also keeps the unsigned subtraction from wrapping.
    if (index >= drawn.summaries_first && index - drawn.summaries_first < drawn.summaries.size()) {
        drawn.summaries[index - drawn.summaries_first] =
            Rect{tx, summary_y, std::max(summary_limit, tx), summary_y + m.summary_height};
    }

    const double meta_y = summary_y + m.summary_height + 2.0;
    const double meta_limit = list.x1 - 14.0;
    const std::string author =
        text.elide_to_width(commit.author_name, 12.0f, float(std::max(meta_limit - tx, 12.0)));
    const auto author_ext = text.measure(author, 12.0f);
    text.draw_text(ctx.scene, author, tx, meta_y, 12.0f, c.text, ctx.transform);
    const double age_x = tx + author_ext.width + kS2;
    // Ages are worked out as they are drawn; a frame now and then moves them on.
    refresh_ages_later();
    const std::string age = text.elide_to_width(
        "\u00b7  " + commit_age(commit.time) + (commit.boundary ? "  \u00b7  history cut here" : ""), 11.5f,
                                                float(std::max(meta_limit - age_x, 12.0)));
    // The age is set smaller than the author, so it is centred in the height of the meta line
    // instead of sharing the author's top.
    const double age_height = text.measure(age, 11.5f).height;
    text.draw_text(ctx.scene, age, age_x, meta_y + (m.meta_height - age_height) / 2.0, 11.5f, c.text_muted,
                   ctx.transform);

    // Half the gap below the row puts the line midway between two rows. It is outside `row`, so
    // the fill of a selected row does not reach it.
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, list.x0 + 8.0, list.x1 - 8.0, row.y1 + m.row_gap / 2.0,
                               c.lift(0.35f));
}

// Labels have a column 70 wide and the value is cut to what is left of `width`. The lower bound of
// 12 keeps a narrow pane from asking for a negative width.
void draw_field(ViewContext& ctx, std::string_view label, std::string_view value, bool code, double x, double y,
                double width) {
    auto& text = ctx.text;
    text.draw_text(ctx.scene, label, x, y, 12.0f, ctx.colors.text_muted, ctx.transform);
    const TextStyle style = code ? TextStyle::code() : TextStyle{};
    const std::string shown = text.elide_to_width_style(value, style, 12.0f, float(std::max(width - 70.0, 12.0)));
    text.draw_text_styled(ctx.scene, shown, x + 70.0, y, style, 12.0f, ctx.colors.text, ctx.transform);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        // The test looks at what has been written so far, not at the position, so empty parts at
        // the front leave no separator: "" and "a" give "a".
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

// The filter input across the top of the list with the search's state beside
// it; answers where the rows begin.
double paint_filter_bar(ViewContext& ctx, const Rect& list) {
    auto& app = ctx.app;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    HistoryFilter& f = history_work_of(app).filter;
    const double bottom = list.y0 + kFilterBarHeight;
    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{list.x0, list.y0, list.x1, bottom}, c.surface);
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, list.x0, list.x1, bottom, vesk_ui::surface::edge_on(c.surface));

    std::string state;
    // A running search hides the count of the result before it. A truncated result with 500
    // matches reads "500+ found", as the number is then just a lower bound.
    if (f.job.busy()) state = "Searching\u2026";
    else if (f.result && f.result->truncated) state = std::to_string(f.result->matches.size()) + "+ found";
    else if (f.result) state = std::to_string(f.result->matches.size()) + " found";
    const double state_width = state.empty() ? 0.0 : text.measure(state, 11.5f).width + 12.0;
    // The state's width is taken off first and the input gets the rest, but never less than 48: it
    // starts at 12 and ends at 60 or more from the list's edge.
    const Rect input{list.x0 + 12.0, list.y0 + 8.0, std::max(list.x1 - 12.0 - state_width, list.x0 + 60.0),
                     bottom - 8.0};
    if (!state.empty()) {
        text.draw_text(ctx.scene, state, input.x1 + 8.0, list.y0 + (kFilterBarHeight - 14.0) / 2.0, 11.5f,
                       c.text_muted, ctx.transform);
    }
    // `press_history` tests this same rectangle, so the one stored, the one laid out and the one
    // drawn must stay the same.
    app.views.history_filter = input;
    f.input.apply_layout_external(input);
    f.input.draw(ctx.scene, text, c, ctx.transform);
    // Shown just for a finished search, so an earlier empty result does not claim that nothing
    // matches while a new search runs.
    if (f.result && f.result->matches.empty() && !f.job.busy()) {
        text.draw_text(ctx.scene, "No commit matches", list.x0 + 20.0, bottom + 20.0, 12.5f, c.text_muted,
                       ctx.transform);
    }
    return bottom;
}

// An alpha of 28 out of 255 lets about 89 per cent of the colour beneath show through.
Color diff_tint(const Color& base) { return Color::rgba8(base.r(), base.g(), base.b(), 28); }

// The diff of the open changed file, drawn from `y` down inside the detail;
// answers the y below it.
double paint_commit_file_diff(ViewContext& ctx, const Rect& detail, const FileDiff& diff, double x, double y) {
    auto& app = ctx.app;
    const DiffMetrics m = diff_metrics(ctx.text, &diff);
    const Rect area{x - 8.0, y, detail.x1 - 12.0, detail.y1};
    if (diff.is_binary || diff.lines.empty()) {
        ctx.text.draw_text(ctx.scene, diff.is_binary ? "Binary file \u2014 no textual diff" : "No changes to display",
                           x, y + 4.0, 12.0f, ctx.colors.text_muted, ctx.transform);
        return y + 28.0;
    }
    DiffRows& rows = app.views.commit_diff_rows;
    const double advance = ctx.text.measure_styled("0", TextStyle::code(), kDiffCodeSize).width;
    // A `wrap` of 0 stands for no wrapping. Otherwise the columns follow from the text width of
    // the chosen layout divided into the advance of one code character.
    const std::size_t wrap =
        app.settings.wrap_lines ? wrap_columns_for(diff_text_width(m, area.width(), app.settings.split), advance) : 0;
    // The rows must be adopted with the current diff, layout and wrap before their height is asked
    // for, since wrapping and the split view change how many rows there are.
    rows.adopt(diff, app.settings.split, wrap);
    const double height = rows.height(m.row_height);
    // Only the part inside the detail is painted. If the diff starts at -200 and the detail at
    // 100, the body is told that its first 300 are hidden and begins at the row found there.
    const Rect visible{area.x0, std::max(area.y0, detail.y0), area.x1, std::min(area.y0 + height, detail.y1)};
    if (visible.is_present()) {
        vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, visible, ctx.colors.background);
        DiffBody b{ctx,
                   diff,
                   rows,
                   m,
                   visible,
                   visible.y0 - area.y0,
                   app.settings.syntax_highlight,
                   // Over the background just filled: the tints are laid over it once.
                   vesk_ui::surface::composite_over(diff_tint(ctx.colors.success), ctx.colors.background),
                   vesk_ui::surface::composite_over(diff_tint(ctx.colors.danger), ctx.colors.background)};
        b.read_only = true;
        b.words = &app.views.commit_word_diff;
        vesk_ui::paint::push_clip(ctx.scene, ctx.transform, visible);
        if (app.settings.split) {
            paint_split_rows(b);
        } else {
            paint_unified_rows(b);
        }
        vesk_ui::paint::pop_clip(ctx.scene);
    }
    // The full height counts even when none of it was in view. The files below keep their places
    // that way, and the scroll limit covers the whole diff.
    return y + height + 12.0;
}

// The "Changed files" heading and rows, and below the open file its diff;
// answers the y below them.
double paint_changed_files(ViewContext& ctx, const Rect& detail, const CommitRow& commit, double x, double y,
                           double W) {
    auto& app = ctx.app;
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    // Files carried by the commit itself win. Otherwise `read` points to the changes looked up for
    // its id, and is null as long as there are none.
    const CommitChanges* read = commit.files.empty() ? commit_changes_for(app, commit.id) : nullptr;
    const std::vector<FileEntry>& files = read ? read->files : commit.files;
    const bool reading = commit.files.empty() && !read && app.repository_path.has_value();
    // Without files, a pending read or an error there is no heading either, and `y` goes back
    // unchanged so no empty space is left.
    if (files.empty() && !reading && !(read && read->error)) return y;

    text.draw_text_weighted(ctx.scene, "Changed files", x, y, 2, 12.0f, c.text_muted, ctx.transform);
    double row_y = y + 24.0;
    // Each note takes one line of 24 and moves `row_y` on, so notes stack above the file rows.
    const auto note = [&](const std::string& what) {
        text.draw_text(ctx.scene, text.elide_to_width(what, 12.0f, float(std::max(W, 12.0))), x, row_y, 12.0f,
                       c.text_muted, ctx.transform);
        row_y += 24.0;
    };
    if (reading) note("Reading the changes\u2026");
    if (read && read->error) note(*read->error);
    if (read && read->merge) note("Merge commit: changes against its first parent");

    const std::optional<std::string> open = app.history_work ? app.history_work->open_file : std::nullopt;
    const float path_wrap = float(std::max(W - 80.0, 12.0));
    auto& rects = app.views.commit_file_rows;
    rects.clear();
    for (const FileEntry& file : files) {
        const bool is_open = open && *open == file.path;
        // The rectangle runs from 4 above the text to 20 below it. That is 24 in all, the same as
        // the step to the next row, so neighbouring rows touch and no press falls between them.
        const Rect row{x - 8.0, row_y - 4.0, detail.x1 - 12.0, row_y + 20.0};
        // Stored for rows out of view as well, because `press_history_detail` takes rectangle i
        // for file i. Skipping one would make presses open the wrong file.
        rects.push_back(row);
        if (row.y1 > detail.y0 && row.y0 < detail.y1) {
            if (is_open) vesk_ui::paint::fill_round(ctx.scene, ctx.transform, row, 4.0, c.lift(0.72f));
            const std::string letter(1, status_letter(file.status));
            text.draw_text_styled(ctx.scene, letter, x, row_y, TextStyle::code(), 12.0f, status_colour(c, file.status),
                                  ctx.transform);
            text.draw_text(ctx.scene, text.elide_to_width(printable_name(file.path), 12.0f, path_wrap), x + 18.0, row_y, 12.0f,
                           c.text, ctx.transform);
            const std::string counts = "+" + std::to_string(file.added) + " -" + std::to_string(file.removed);
            const auto counts_ext = text.measure_styled(counts, TextStyle::code(), 11.5f);
            text.draw_text_styled(ctx.scene, counts, detail.x1 - 20.0 - counts_ext.width, row_y + 1.0,
                                  TextStyle::code(), 11.5f, c.text_muted, ctx.transform);
        }
        row_y += 24.0;
        // Diffs come with the looked-up changes, so a file carried by the commit itself is
        // highlighted but has no diff below it. The same goes for a path missing from `diffs`.
        if (is_open && read) {
            if (const auto it = read->diffs.find(file.path); it != read->diffs.end()) {
                row_y = paint_commit_file_diff(ctx, detail, it->second, x, row_y);
            }
        }
    }
    return row_y;
}

}  // namespace

// Places the pills from left to right in the order of `refs` and stops at the first that does not
// fit. Later ones are not tried even if they are shorter, so what is shown is always the start of
// the list.
std::vector<PlacedPill> layout_ref_pills(vesk_ui::text_render::TextRenderer& text, const std::vector<RefLabel>& refs,
                                         double tx, double limit) {
    std::vector<PlacedPill> out;
    double x = tx;
    for (const RefLabel& ref : refs) {
        PlacedPill placed{ref.name, ref.kind, x, measure_pill(text, ref.name, kPillWeight, kPillTextSize, 18.0)};
        // From 100 with a limit of 200, a first pill 60 wide ends at 160 and the next would start
        // at 166 and end at 226. It is dropped, along with all that follow.
        if (x + placed.pill.width > limit) {
            if (!out.empty()) break;
            // Only the first pill is shortened; it then fills the space.
            placed.label = text.elide_to_width_weighted(ref.name, kPillWeight, kPillTextSize,
                                                        float(std::max(limit - x - 12.0, 0.0)));
            placed.pill = measure_pill(text, placed.label, kPillWeight, kPillTextSize, 18.0);
            out.push_back(std::move(placed));
            break;
        }
        x += placed.pill.width + 6.0;
        out.push_back(std::move(placed));
    }
    return out;
}

// The commit field must stay first, because `paint_history_detail` puts its copy control beside
// the first field. Parents and refs are left out when there are none, so a root commit has no
// empty line.
std::vector<DetailField> history_detail_fields(const CommitRow& commit) {
    std::vector<DetailField> fields;
    fields.push_back({"commit", std::string(prefix(commit.id, 12)), true});
    fields.push_back({"date", commit_age(commit.time), false});
    if (!commit.parents.empty()) {
        std::vector<std::string> short_parents;
        for (const auto& parent : commit.parents) short_parents.emplace_back(prefix(parent, 7));
        fields.push_back({"parents", joined(short_parents), true});
    }
    if (!commit.refs.empty()) {
        std::vector<std::string> names;
        for (const auto& ref : commit.refs) names.push_back(ref.name);
        fields.push_back({"refs", joined(names), false});
    }
    return fields;
}

HistoryMetrics history_metrics(vesk_ui::text_render::TextRenderer& text) {
    HistoryMetrics m;
    m.pill_height = std::max(ag_height(text, TextStyle::weighted(1), 12.0f) + 2.5, 18.0);
    m.summary_height = ag_height(text, TextStyle::weighted(1), 13.0f);
    m.meta_height = ag_height(text, TextStyle{}, 12.0f);
    // The terms follow the offsets used in `paint_row`, so a change there belongs here too.
    // Heights of 18, 16 and 15 add up to 9 + 18 + 3 + 16 + 2 + 15 = 63 plus `kS1`, raised to 68 if
    // that is less. Room for pills is counted for rows without refs too, which gives every row one
    // height and lets positions be worked out by multiplication.
    m.row_height = std::max(9.0 + m.pill_height + 3.0 + m.summary_height + 2.0 + m.meta_height + kS1, 68.0);
    m.row_gap = kS1;
    m.row_pitch = m.row_height + m.row_gap;
    return m;
}

// Colours repeat after six lanes, so lane 7 looks like lane 1. `graph_look` counts on this cycle.
Color lane_colour(const Colors& c, std::size_t lane) {
    switch (lane % 6) {
        case 0: return c.lane_a;
        case 1: return c.success;
        case 2: return c.warning;
        case 3: return c.info;
        case 4: return c.lane_b;
        default: return c.danger;
    }
}

RowRange visible_history_rows(double list_height, double scroll, const HistoryMetrics& m, std::size_t count) {
    if (count == 0 || m.row_pitch <= 0.0 || list_height <= 0.0) return {};
    // Row i spans [i * pitch - scroll, i * pitch - scroll + row height) relative to the list top.
    const double first_f = std::floor((scroll - m.row_height) / m.row_pitch) + 1.0;
    // `last` is one past the final row. With a height of 500, a scroll of 100, a pitch of 72 and
    // rows 68 high, `first` is floor(32 / 72) + 1 = 1 and `last` is ceil(600 / 72) = 9, so rows 1
    // to 8 are drawn. Row 0 ends at 68 and is already gone.
    const double last_f = std::ceil((scroll + list_height) / m.row_pitch);
    const auto clamp_index = [count](double v) {
        // Values below zero are caught before the cast to an unsigned type, and a scroll past the
        // end gives an empty range at `count`.
        return v <= 0.0 ? std::size_t{0} : std::min(count, static_cast<std::size_t>(v));
    };
    return {clamp_index(first_f), clamp_index(last_f)};
}

// `list` is a copy, as its top is moved below the filter bar. `on_window_background` says that the
// background colour already lies under the list, so most of the fill can be left out.
void paint_history_list(ViewContext& ctx, Rect list, bool on_window_background) {
    auto& app = ctx.app;
    auto& caches = app.views;
    const HistoryMetrics m = history_metrics(ctx.text);
    caches.commit_row_pitch = m.row_pitch;
    const double scroll = app.commit_list_scroll;
    const std::size_t count = listed_commits(app).size();

    if (on_window_background) {
        // At a device scale of 2 a window-high fill is a large share of the
        // frame. Only the strip along the right edge, where the neighbour's
        // edge line may reach over, is filled again; fills are opaque and
        // snapped to device pixels, so every pixel ends as a whole fill leaves it.
        const Rect strip{std::max(list.x0, list.x1 - 2.0), list.y0, list.x1, list.y1};
        vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, strip, ctx.colors.background);
    } else {
        vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, list, ctx.colors.background);
    }
    // The bar is painted before the clip is set, and the clip then starts below it, so rows
    // scrolled upwards cannot draw over the input.
    if (history_filter_open(app)) list.y0 = paint_filter_bar(ctx, list);
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, list);

    const RowRange visible = visible_history_rows(list.height(), scroll, m, count);
    CommitListRows& rows = caches.commit_rows;
    rows.count = count;
    rows.x0 = list.x0;
    rows.x1 = list.x1;
    rows.first_top = row_top(list, scroll, m, 0);
    rows.area = list;
    rows.pitch = m.row_pitch;
    rows.height = m.row_height;
    rows.summaries_first = visible.first;
    // Sized before any row is painted, because `paint_row` writes each summary's place into it.
    // Rows that are skipped keep an empty rectangle.
    rows.summaries.assign(visible.last - visible.first, Rect{});

    const LaneGeometry lanes = lane_geometry(list.x0, list.width(), listed_graph(app).width);
    // The lines go down before the rows so that the dots end up on top of them.
    graph_bands(ctx, list, list, row_top(list, scroll, m, 0), m, lanes);
    for (std::size_t i = visible.first; i < visible.last; ++i) {
        const Rect row = rows.row(i);
        if (row.y1 <= list.y0 || row.y0 >= list.y1) continue;
        paint_row(ctx, list, row, i, m, lanes);
    }

    if (count == 0 && app.history_pending()) {
        ctx.text.draw_text(ctx.scene, "Reading history…", list.x0 + 16.0, list.y0 + 12.0, 12.0f, ctx.colors.text_alt,
                           ctx.transform);
    }
    vesk_ui::paint::pop_clip(ctx.scene);
    paint_scrollbar(ctx, ScrollArea::CommitList, list, double(count) * m.row_pitch + 8.0, scroll);
}

// Does one step of idle work and answers whether another is worth asking for. It leaves the stored
// geometry as the last paint set it and works from that.
bool prepare_history_ahead(ViewContext& ctx, double scale) {
    auto& app = ctx.app;
    auto& caches = app.views;
    const CommitListRows& rows = caches.commit_rows;
    const auto& listed = listed_commits(app);
    const Rect list = rows.area;
    // Only what the last frame laid out, while it still holds.
    if (!list.is_present() || rows.count == 0 || rows.count != listed.size()) return false;
    const HistoryMetrics m = history_metrics(ctx.text);
    const double scroll = app.commit_list_scroll;
    const double page = list.height();
    // A page beyond either edge, again once the list has moved half a page.
    const LaneGeometry lanes = lane_geometry(list.x0, list.width(), listed_graph(app).width);
    // The graph's bands in view and a page either way first, a few a step:
    // a band takes about as long to make as its stretch of graph to draw.
    const Rect around{list.x0, list.y0 - page, list.x1, list.y1 + page};
    // While bands are still missing the step ends here, so a single step never makes bands and
    // paints rows as well.
    if (graph_bands(ctx, list, around, row_top(list, scroll, m, 0), m, lanes, kGraphBandsAStep) > 0) return true;
    const std::optional<int> next =
        caches.history_ahead.next_page(AheadMark{listed.data(), false, listed.size(), scale, scroll}, page / 2.0);
    if (!next) return false;
    // Page 0 is the one below the view and any other the one above. At a scroll of 1000 with a
    // page of 600 those start at 1600 and 400.
    const RowRange range = visible_history_rows(page, *next == 0 ? scroll + page : scroll - page, m, rows.count);
    // `rows.row(i)` gives these rows their places from the last paint, above or below the list.
    for (std::size_t i = range.first; i < range.last; ++i) paint_row(ctx, list, rows.row(i), i, m, lanes);
    return !caches.history_ahead.done();
}

void paint_history_detail(ViewContext& ctx, Rect detail) {
    auto& app = ctx.app;
    const auto& listed = listed_commits(app);
    // The selection is an index and can lie past the end of the list, for instance when the list
    // is empty.
    if (app.selected_commit >= listed.size()) return;
    const CommitRow& commit = listed[app.selected_commit];
    auto& text = ctx.text;
    const auto& c = ctx.colors;
    const Color edge = vesk_ui::surface::edge_on(c.surface);

    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, detail, c.surface);
    vesk_ui::paint::hairline_v(ctx.scene, ctx.transform, detail.x0, detail.y0, detail.y1, edge);
    vesk_ui::paint::push_clip(ctx.scene, ctx.transform, detail);

    const double x = detail.x0 + 20.0;
    const double W = detail.x1 - detail.x0 - 40.0;
    const float wrap = float(std::max(W, 1.0));
    // Everything below is placed from this running `y`, which starts higher the further the detail
    // is scrolled. Each part must add its full height even when it is not drawn.
    double y = detail.y0 + 20.0 - app.commit_detail_scroll;

    const TextStyle title_style = TextStyle::weighted(2);
    // Measured with the same style, size and wrap as the drawing below, so the next part starts
    // under the last line of a summary of any length.
    const auto title_ext = text.measure_wrapped(commit.summary, title_style, 16.0f, wrap);
    text.draw_text_wrapped(ctx.scene, commit.summary, x, y, title_style, 16.0f, wrap, c.text, ctx.transform);
    y += title_ext.height + 14.0;

    namespace avatar = vesk_ui::widget::avatar;
    // The initials come from the name but the colour from the email address, so an author whose
    // name is written in two ways keeps one colour.
    avatar::Avatar::draw_at(text, ctx.scene, Rect{x, y, x + 32.0, y + 32.0},
                            avatar::Avatar::initials_for_name(commit.author_name),
                            c.categorical(avatar_colour_index(commit.author_email)), ctx.transform);
    // The name and address start 42 in, which is the avatar's 32 and a gap of 10.
    const float identity_width = float(std::max(W - 42.0, 12.0));
    text.draw_text_weighted(ctx.scene, text.elide_to_width_weighted(commit.author_name, 1, 13.0f, identity_width),
                            x + 42.0, y, 1, 13.0f, c.text, ctx.transform);
    text.draw_text(ctx.scene, text.elide_to_width(commit.author_email, 12.0f, identity_width), x + 42.0, y + 17.0,
                   12.0f, c.text_muted, ctx.transform);
    y += 44.0;

    bool first_field = true;
    for (const DetailField& field : history_detail_fields(commit)) {
        if (first_field) {
            // The commit row ends in a control that copies the full id.
            const auto copy_ext = text.measure_weighted("Copy id", 1, 11.0f);
            const double copy_x = std::max(x + 70.0 + text.measure_styled(field.value, TextStyle::code(), 12.0f).width + 12.0,
                                           x + 70.0);
            // The control is drawn just where it fits whole: with the detail ending at 400 it has
            // to end by 380.
            if (copy_x + copy_ext.width <= detail.x1 - 20.0) {
                text.draw_text_weighted(ctx.scene, "Copy id", copy_x, y + 0.5, 1, 11.0f, c.accent, ctx.transform);
                // The area to press is a little larger than the words. Cutting it to the detail
                // keeps a part scrolled out of the pane from taking presses.
                app.views.copy_commit_id = Rect{copy_x - 4.0, y - 3.0, copy_x + copy_ext.width + 4.0, y + 17.0}.intersect(detail);
            }
            first_field = false;
        }
        draw_field(ctx, field.label, field.value, field.code, x, y, W);
        y += 22.0;
    }

    y += 8.0;
    vesk_ui::paint::hairline_h(ctx.scene, ctx.transform, x, detail.x1 - 20.0, y, edge);
    y += 14.0;

    if (!commit.body.empty()) {
        const auto body_ext = text.measure_wrapped(commit.body, TextStyle{}, 13.0f, wrap);
        // A body out of view is not drawn, but its height still counts below.
        if (y + body_ext.height > detail.y0 && y < detail.y1) {
            text.draw_text_wrapped(ctx.scene, commit.body, x, y, TextStyle{}, 13.0f, wrap, c.text_body,
                                   ctx.transform);
        }
        y += body_ext.height + 18.0;
    }

    y = paint_changed_files(ctx, detail, commit, x, y, W);
    // The end of the content may come up to the bottom margin, no further.
    app.views.detail_scroll_limit =
        std::max(y + app.commit_detail_scroll + 20.0 - detail.y1, 0.0);

    vesk_ui::paint::pop_clip(ctx.scene);
    // The limit plus the visible height is the content height that allows exactly this much
    // scrolling.
    paint_scrollbar(ctx, ScrollArea::CommitDetail, detail, app.views.detail_scroll_limit + detail.height(),
                    app.commit_detail_scroll);
}

// Answers whether the press was used up, so that `press_history` can go on to the filter and the
// rows if it was not.
bool press_history_detail(GitClientApp& app, double x, double y) {
    const auto& caches = app.views;
    const auto& listed = listed_commits(app);
    if (app.selected_commit >= listed.size()) return false;
    const CommitRow& commit = listed[app.selected_commit];
    if (caches.copy_commit_id.contains(x, y)) {
        // The whole id is copied, not the 12 characters shown.
        vesk_ui::clipboard::set_text(commit.id);
        return true;
    }
    const CommitChanges* read = commit_changes_for(app, commit.id);
    if (!read) return false;
    // The rectangles date from the last paint while the files are looked up now, so the loop stops
    // at the shorter of the two.
    for (std::size_t i = 0; i < caches.commit_file_rows.size() && i < read->files.size(); ++i) {
        if (!caches.commit_file_rows[i].contains(x, y)) continue;
        auto& open = history_work_of(app).open_file;
        // Pressing the open file closes it and pressing another replaces it, so at most one diff
        // is open. With no file open the comparison is false and the file is opened.
        if (open == read->files[i].path) {
            open.reset();
        } else {
            open = read->files[i].path;
        }
        return true;
    }
    return false;
}

void press_history(GitClientApp& app, double x, double y) {
    // The detail lies beside the list (or under it when the list is an overlay).
    if (!(overlay_navigation_open(app)) && press_history_detail(app, x, y)) return;
    if (app.views.history_filter.contains(x, y)) {
        auto& input = history_work_of(app).filter.input;
        // The input takes the focus and is then given the same press, so it can deal with the
        // position itself.
        input.set_focused(true);
        vesk_ui::event::PointerButtonEvent press;
        press.position = vesk_ui::Point{x, y};
        input.handle_event(press, 1.0);
        return;
    }
    const auto row = app.views.commit_rows.row_at(x, y);
    // The row comes from the geometry of the last paint, and the list may have become shorter
    // since, so the index is tested against the current commits before it is selected.
    if (row && *row < listed_commits(app).size()) app.select_commit(*row);
}

}  // namespace git_client
