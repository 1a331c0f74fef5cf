#pragma once
// The History screen: the commit list with its graph lanes, reference pills,
// summaries and meta lines, and the selected commit's detail. The paint and
// press hooks are declared in views/view_context.hpp.
#include <cstddef>
#include <string>
#include <vector>

#include "framework/color.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"
#include "repository/snapshot.hpp"
#include "views/pill.hpp"
#include "views/view_context.hpp"

namespace git_client {

// Height of the commit filter's bar over the list while it is open.
inline constexpr double kFilterBarHeight = 44.0;

// Row metrics of the commit list, measured from the renderer every frame.
struct HistoryMetrics {
    double pill_height = 18.0;     // P
    double summary_height = 16.0;  // S
    double meta_height = 15.0;     // M
    double row_height = 68.0;
    double row_gap = 4.0;
    double row_pitch = 72.0;
};
HistoryMetrics history_metrics(vesk_ui::text_render::TextRenderer& text);

// The colour of graph lane `lane` (the palette repeats every six lanes).
vesk_ui::Color lane_colour(const vesk_ui::tokens::colors::Colors& colors, std::size_t lane);

// Centre x of graph lane `lane` in a list whose left edge is `list_x0`.
constexpr double lane_centre_x(double list_x0, std::size_t lane) { return list_x0 + 16.0 + 9.0 + 18.0 * double(lane); }

// Half-open range [first, last) of the rows that overlap the list's height.
struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;
};
RowRange visible_history_rows(double list_height, double scroll, const HistoryMetrics& metrics, std::size_t count);

// A reference pill placed on a commit row: its (possibly shortened) label,
// left edge and size.
struct PlacedPill {
    std::string label;
    RefKind kind = RefKind::Branch;
    double x = 0.0;
    Pill pill;
};
// Lays the pills out left to right from `tx`, 6 apart, ending by `limit`: a
// first pill that does not fit is shortened with an ellipsis, later ones that
// do not fit are dropped.
std::vector<PlacedPill> layout_ref_pills(vesk_ui::text_render::TextRenderer& text, const std::vector<RefLabel>& refs,
                                         double tx, double limit);

// One label/value row of the commit detail.
struct DetailField {
    std::string label;
    std::string value;
    bool code = false;  // the value is drawn in the code style
};
// "commit" and "date" always; "parents" and "refs" only when there are any.
std::vector<DetailField> history_detail_fields(const CommitRow& commit);

}  // namespace git_client
