// The Changes pane: three sections of changed files over the commit box.
#include "views/changes_view.hpp"

#include <algorithm>
#include <string>

#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "repository/utf8.hpp"
#include "views/changes_commit_box.hpp"
#include "views/diff_view.hpp"
#include "views/pill.hpp"
#include "views/scrollbar.hpp"
#include "views/status_colour.hpp"

namespace git_client {
namespace {

using vesk_ui::Color;
using vesk_ui::TextStyle;
namespace spacing = vesk_ui::tokens::spacing;

constexpr double kS1 = spacing::S1;
constexpr double kS2 = spacing::S2;
constexpr double kS5 = spacing::S5;
constexpr float kCodeSize = 11.0f;

// Measures a sample with a tall letter and a descender, so row heights depend on the font and not
// on the text in a row.
double ag_height(vesk_ui::text_render::TextRenderer& text, float size, int weight) {
    return text.measure_weighted("Ag", weight, size).height;
}


// Adds a target clipped to the list area; targets that lie wholly outside it are dropped.
void add_target(ViewCaches& caches, PaneTarget::Kind kind, ChangeArea area, std::size_t index, Rect rect,
                const Rect& list_area) {
    // Presses are tested against stored rectangles and know nothing of the paint clip. Without
    // this cut, a row scrolled halfway under the commit box would still take presses there.
    const Rect clipped = rect.intersect(list_area);
    if (!clipped.is_present()) return;
    caches.pane_targets.push_back(PaneTarget{kind, area, index, clipped});
}

// Lives for one paint only: it holds references to the context and the metrics. The sections share
// its list area, against which both painting and targets are cut.
struct ListPainter {
    ViewContext& ctx;
    const ChangesMetrics& m;
    Rect pane;
    Rect list_area;

    // Both comparisons are strict, so a row that merely touches an edge of the area is not
    // painted.
    bool visible(double top, double bottom) const { return bottom > list_area.y0 && top < list_area.y1; }

    // Laid out from the right: the link comes first, the pill's width is then reserved, and the
    // title is elided to what is left. An empty section has no link, and its title may reach
    // further right.
    void paint_header(const char* title, ChangeArea area, std::size_t count, double y) {
        auto& text = ctx.text;
        const auto& c = ctx.colors;
        const double h = m.section_header_height;
        const double px0 = pane.x0, px1 = pane.x1;
        double title_right = px1 - 14.0;
        if (count > 0) {
            const char* link = area == ChangeArea::Staged ? "Unstage all" : "Stage all";
            const auto ext = text.measure_weighted(link, 1, 11.0f);
            const double link_x = px1 - 14.0 - ext.width;
            text.draw_text_weighted(ctx.scene, link, link_x, y + (h - ext.height) / 2.0, 1, 11.0f, c.accent,
                                    ctx.transform);
            // The target is larger than the words: it starts 4 before them, runs to the pane's
            // edge and fills the header's height.
            add_target(ctx.app.views,
                       area == ChangeArea::Staged ? PaneTarget::Kind::UnstageAll : PaneTarget::Kind::StageAll, area, 0,
                       Rect{link_x - 4.0, y, px1, y + h}, list_area);
            title_right = link_x - kS2;
        }
        const std::string count_text = std::to_string(count);
        const Pill pill = measure_pill(text, count_text, 1, 10.0f, 16.0);
        const double title_x = px0 + 14.0;
        const double limit = title_right - kS2 - pill.width - title_x;
        const std::string shown = text.elide_to_width_weighted(title, 2, 12.0f, float(std::max(limit, kS5)));
        const auto title_ext = text.measure_weighted(shown, 2, 12.0f);
        text.draw_text_weighted(ctx.scene, shown, title_x, y + (h - title_ext.height) / 2.0, 2, 12.0f, c.text_muted,
                                ctx.transform);
        paint_pill(ctx, pill, count_text, 1, 10.0f, title_x + title_ext.width + kS2, y + (h - pill.height) / 2.0,
                   c.lift(0.72f), c.text, true);
    }

    // Also laid out from the right, with limit as the moving right edge: button, then line counts,
    // then name, then directory. The index is the position in this section's own list, so it means
    // something only together with the area.
    void paint_row(const FileEntry& entry, ChangeArea area, std::size_t index, double y) {
        auto& text = ctx.text;
        auto& app = ctx.app;
        const auto& c = ctx.colors;
        const double rh = m.row_height;
        const double px0 = pane.x0, px1 = pane.x1;
        const TextStyle code = TextStyle::code();
        const bool selected = app.selection && app.selection->list == area && app.selection->index == index;
        if (selected) {
            vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{px0, y, px1, y + rh}, c.lift(0.72f));
            vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, Rect{px0, y, px0 + 3.0, y + rh}, c.accent);
        }

        const Rect button{px1 - 8.0 - (2.0 / 3.0) * rh, y + kS1, px1 - 8.0, y + rh - kS1};
        vesk_ui::surface::card(ctx.scene, ctx.transform, button, 4.0, c.lift(0.72f));
        // A conflicted file's control stages it (marks it resolved), though it is listed with the staged ones.
        const bool staged = area == ChangeArea::Staged && entry.status != FileStatus::Conflicted;
        // Only the look differs for a conflicted file. Its target below still carries the area it
        // is listed under.
        const char* glyph = staged ? "\u2212" : "+";
        const auto glyph_ext = text.measure_styled(glyph, code, 14.0f);
        text.draw_text_styled(ctx.scene, glyph, button.x0 + (button.width() - glyph_ext.width) / 2.0,
                              button.y0 + (button.height() - glyph_ext.height) / 2.0, code, 14.0f,
                              staged ? c.danger : c.success, ctx.transform);

        double limit = button.x0 - 8.0;
        // With both counts at zero nothing is drawn, and the name gets that room too.
        if (entry.added != 0 || entry.removed != 0) {
            const std::string counts = "+" + std::to_string(entry.added) + " -" + std::to_string(entry.removed);
            const auto ext = text.measure_styled(counts, code, kCodeSize);
            text.draw_text_styled(ctx.scene, counts, limit - ext.width, y + (rh - ext.height) / 2.0, code, kCodeSize,
                                  c.text_muted, ctx.transform);
            limit -= ext.width + 8.0;
        }

        const std::string letter(1, status_letter(entry.status));
        const auto letter_ext = text.measure_styled(letter, code, 12.0f);
        text.draw_text_styled(ctx.scene, letter, px0 + 14.0, y + (rh - letter_ext.height) / 2.0, code, 12.0f,
                              status_colour(c, entry.status), ctx.transform);

        // Names are drawn escaped: a control or right-to-left character must not disguise them.
        const std::string printable = printable_name(entry.path);
        // The split is made on the escaped text that is drawn. "src/app/main.cpp" gives the name
        // "main.cpp" and the directory "src/app"; without a slash the whole path is the name. The
        // views point into printable, which must outlive them.
        const auto slash = printable.rfind('/');
        const std::string_view path(printable);
        const std::string_view name = slash == std::string::npos ? path : path.substr(slash + 1);
        const double name_x = px0 + 32.0;
        const std::string shown_name =
            text.elide_to_width_weighted(name, 1, 12.5f, float(std::max(limit - name_x, 0.0)));
        const auto name_ext = text.measure_weighted(shown_name, 1, 12.5f);
        text.draw_text_weighted(ctx.scene, shown_name, name_x, y + (rh - name_ext.height) / 2.0, 1, 12.5f, c.text,
                                ctx.transform);
        if (slash != std::string::npos) {
            const double dir_x = name_x + name_ext.width + 6.0;
            const double room = limit - dir_x;
            // The directory is secondary: it gets only the room the name leaves, and is dropped
            // when that is too little to be readable.
            if (room >= kS5) {
                const std::string dir = text.elide_to_width(path.substr(0, slash), 11.0f, float(room));
                const auto dir_ext = text.measure(dir, 11.0f);
                text.draw_text(ctx.scene, dir, dir_x, y + (rh - dir_ext.height) / 2.0, 11.0f, c.text_muted,
                               ctx.transform);
            }
        }

        add_target(app.views, PaneTarget::Kind::ToggleStage, area, index, button, list_area);
        // The row's target ends short of the button, so the two do not overlap and a press on the
        // button does not open the file as well.
        add_target(app.views, PaneTarget::Kind::OpenFile, area, index, Rect{px0, y, button.x0 - kS1, y + rh},
                   list_area);
    }

    // Paints one section from `top`; answers where the next one starts.
    double paint_section(const char* title, ChangeArea area, const std::vector<FileEntry>& entries, double top) {
        // Hidden parts are skipped but still advance the position, as the next section's place
        // depends on the full height. Any change to the spacing here must be repeated in
        // pane_list_height, or the scroll limit and the scrollbar will be wrong.
        const double header_bottom = top + m.section_header_height;
        if (visible(top, header_bottom)) paint_header(title, area, entries.size(), top);
        if (entries.empty()) {
            const double line_bottom = header_bottom + m.empty_line_height;
            if (visible(header_bottom, line_bottom)) {
                const char* empty = "\u2014 nothing here \u2014";
                const auto ext = ctx.text.measure(empty, 12.0f);
                ctx.text.draw_text(ctx.scene, empty, pane.x0 + 20.0,
                                   header_bottom + (m.empty_line_height - ext.height) / 2.0, 12.0f,
                                   ctx.colors.text_muted, ctx.transform);
            }
            // Leaving here also protects the size() - 1 further down, which would wrap around for
            // an empty list.
            return line_bottom;
        }
        const double first = header_bottom + kS1;
        // Rows sit at a fixed pitch: start at the first one that can be visible.
        std::size_t index = 0;
        if (list_area.y0 > first) {
            // With a pitch of 34 and 1000 scrolled past the first row, this starts at row 29,
            // whose top is at 986. The bound by size covers a section that lies wholly above the
            // area, where the loop then does nothing.
            index = std::min(entries.size(), static_cast<std::size_t>((list_area.y0 - first) / m.row_pitch));
        }
        for (; index < entries.size(); ++index) {
            const double y = first + double(index) * m.row_pitch;
            if (y >= list_area.y1) break;
            // The start can still be a hidden row when the area begins in the gap after it: at
            // 1018 the division gives row 29 again, but with a height of 30 that ends at 1016.
            if (visible(y, y + m.row_height)) paint_row(entries[index], area, index, y);
        }
        // The last row adds its height and not a full pitch, then 8 separate it from the next
        // header.
        const double last_top = first + double(entries.size() - 1) * m.row_pitch;
        return last_top + m.row_height + 8.0;
    }
};

// Height of the three sections as paint_section lays them out.
double pane_list_height(const ChangesMetrics& m, const RepoSnapshot& snapshot) {
    // Two rows of height 30 at a pitch of 34 under a header of 30 come to 30 + S1 + 34 + 30 + 8.
    double height = 0.0;
    for (const auto* entries : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked}) {
        height += m.section_header_height;
        height += entries->empty() ? m.empty_line_height
                                   : kS1 + double(entries->size() - 1) * m.row_pitch + m.row_height + 8.0;
    }
    return height;
}

// Any press that gets here first drops a discard awaiting confirmation, even when it hits no
// target. The first rectangle containing the point wins, and the return limits a press to one
// action.
void press_pane_targets(GitClientApp& app, double x, double y) {
    app.pending_discard = PendingDiscard::none();
    for (const auto& target : app.views.pane_targets) {
        if (!target.rect.contains(x, y)) continue;
        switch (target.kind) {
            case PaneTarget::Kind::OpenFile: app.select_file(target.area, target.index); break;
            case PaneTarget::Kind::ToggleStage: app.toggle_file_stage(target.area, target.index); break;
            case PaneTarget::Kind::StageAll: app.stage_all_changes(); break;
            case PaneTarget::Kind::UnstageAll: app.unstage_all_changes(); break;
            case PaneTarget::Kind::Commit: app.commit_from_input(); break;
            case PaneTarget::Kind::MessageInput: app.set_focus(FocusedInput::Commit); break;
            case PaneTarget::Kind::AmendToggle: app.toggle_amend(); break;
        }
        return;
    }
}

}  // namespace

// Each height follows the font but has a lower bound: a row with text 15 high would need 27 and
// gets 30, one with text 20 high gets 32.
ChangesMetrics changes_metrics(vesk_ui::text_render::TextRenderer& text) {
    ChangesMetrics m;
    m.row_height = std::max(ag_height(text, 12.5f, 1) + 12.0, 30.0);
    m.section_header_height = std::max(ag_height(text, 12.0f, 2) + 12.0, 30.0);
    m.empty_line_height = std::max(ag_height(text, 12.0f, 0) + 6.0, 22.0);
    m.identity_row_height = std::max(ag_height(text, 11.5f, 0), 22.0);
    // Room for two lines of message text plus 21 of padding.
    m.message_height = std::max(2.0 * ag_height(text, 13.0f, 0) + 21.0, 54.0);
    m.button_row_height = std::max(ag_height(text, 12.0f, 2) + 12.0, 30.0);
    const double s3 = spacing::S3;
    // The terms follow the box from top to bottom, including the two gaps of 10. paint_commit_box
    // uses the same offsets, so both must change together or the input loses its height.
    m.commit_box_height = std::max(
        s3 + m.identity_row_height + 10.0 + m.message_height + 10.0 + m.button_row_height + s3, 150.0);
    m.row_pitch = m.row_height + kS1;
    return m;
}

// Gives "Commit" for 0, "Commit 1 file" for 1 and "Commit 3 files" for 3.
std::string commit_button_label(std::size_t staged_count) {
    if (staged_count == 0) return "Commit";
    return "Commit " + std::to_string(staged_count) + " file" + (staged_count == 1 ? "" : "s");
}

// Answers the message input's rectangle, as computed by the commit box. The targets are emptied
// before anything is painted because the list and the box both append to them; clearing between
// the two would lose the rows.
Rect paint_changes_pane(ViewContext& ctx, Rect pane) {
    auto& app = ctx.app;
    const auto& c = ctx.colors;
    app.views.pane_targets.clear();
    const ChangesMetrics m = changes_metrics(ctx.text);

    vesk_ui::paint::fill_rect(ctx.scene, ctx.transform, pane, c.surface);
    vesk_ui::paint::hairline_v(ctx.scene, ctx.transform, pane.x1 - 1.0, pane.y0, pane.y1,
                               vesk_ui::surface::edge_on(c.surface));

    const Rect list_area{pane.x0, pane.y0, pane.x1, pane.y1 - m.commit_box_height};
    // The list never scrolls past its end, also when it got shorter since
    // the offset was set (files staged, committed or discarded).
    app.views.pane_scroll_limit = std::max(pane_list_height(m, app.snapshot) - list_area.height(), 0.0);
    // With 500 of content in an area of 300 the limit is 200, so an offset of 250 left from a
    // longer list comes back to 200. This must precede the painting, which starts from the offset.
    app.pane_scroll = std::clamp(app.pane_scroll, 0.0, app.views.pane_scroll_limit);
    app.views.file_list_area = list_area;
    if (list_area.is_present()) {
        vesk_ui::paint::push_clip(ctx.scene, ctx.transform, list_area);
        ListPainter painter{ctx, m, pane, list_area};
        // Each section starts where the one before ended, so the three calls must keep this order
        // and pass y along.
        double y = pane.y0 - app.pane_scroll;
        y = painter.paint_section("Staged Changes", ChangeArea::Staged, app.snapshot.staged, y);
        y = painter.paint_section("Unstaged Changes", ChangeArea::Unstaged, app.snapshot.unstaged, y);
        painter.paint_section("Untracked Files", ChangeArea::Untracked, app.snapshot.untracked, y);
        vesk_ui::paint::pop_clip(ctx.scene);
        // Drawn after the clip is removed and over the rows. It gets the same content height that
        // set the scroll limit.
        paint_scrollbar(ctx, ScrollArea::FileList, list_area, pane_list_height(m, app.snapshot), app.pane_scroll);
    }
    return paint_commit_box(ctx, pane, m);
}

void press_changes_pane(GitClientApp& app, double x, double y) { press_pane_targets(app, x, y); }

// The diff is asked first; when it takes the press, the pane's targets are not searched and this
// path leaves a pending discard alone.
void press_changes(GitClientApp& app, double x, double y) {
    if (press_diff(app, x, y)) return;
    press_pane_targets(app, x, y);
}

}  // namespace git_client
