#pragma once
// The diff of the selected file beside the Changes pane: the file bar with its
// discard button and the body in unified or split layout. The paint and hover
// hooks are declared in views/view_context.hpp.
#include <cstddef>
#include <cstdint>

#include "framework/text_render.hpp"
#include "repository/diff_model.hpp"
#include "views/view_context.hpp"

namespace git_client {

// Metrics of the diff body for one file, in the code style at 12.5.
struct DiffMetrics {
    double row_height = 18.0;
    double text_offset = 0.0;
    int digits = 2;
    double number_width = 0.0;
    double old_column = 40.0;
    double new_column = 84.0;
    double gutter = 96.0;
};
DiffMetrics diff_metrics(vesk_ui::text_render::TextRenderer& text, const FileDiff* diff);

// The file bar's height for the renderer's text sizes.
double diff_file_bar_height(vesk_ui::text_render::TextRenderer& text);

// Side-by-side rows: the line shown on each side (none for an empty side).
struct SplitRow {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t left = kNone;
    std::size_t right = kNone;
};
// Calls `visit(row_index, row)` for the split rows from `first` up to (not
// including) `last`, walking the lines only as far as needed.
template <typename Visit>
void for_split_rows(const FileDiff& diff, std::size_t first, std::size_t last, Visit&& visit);
// The number of split rows of a diff.
std::size_t split_row_count(const FileDiff& diff);

// A press on the diff: the discard-file button, then the hunk buttons. Answers
// whether a control took it.
bool press_diff(GitClientApp& app, double x, double y);
// While a press on a line's gutter is held, the lines it moves over join the choice.
void drag_line_choice(GitClientApp& app, double y);

// ---- implementation of the template ----

template <typename Visit>
void for_split_rows(const FileDiff& diff, std::size_t first, std::size_t last, Visit&& visit) {
    const auto& lines = diff.lines;
    std::size_t row = 0;
    std::size_t i = 0;
    while (i < lines.size() && row < last) {
        const LineKind kind = lines[i].kind;
        if (kind == LineKind::Removed) {
            std::size_t removed_end = i;
            while (removed_end < lines.size() && lines[removed_end].kind == LineKind::Removed) ++removed_end;
            std::size_t added_end = removed_end;
            while (added_end < lines.size() && lines[added_end].kind == LineKind::Added) ++added_end;
            const std::size_t removed = removed_end - i, added = added_end - removed_end;
            const std::size_t rows = removed > added ? removed : added;
            for (std::size_t k = 0; k < rows && row < last; ++k, ++row) {
                if (row < first) continue;
                SplitRow r;
                if (k < removed) r.left = i + k;
                if (k < added) r.right = removed_end + k;
                visit(row, r);
            }
            i = added_end;
        } else if (kind == LineKind::Added) {
            if (row >= first) visit(row, SplitRow{SplitRow::kNone, i});
            ++row;
            ++i;
        } else {
            if (row >= first) visit(row, SplitRow{i, i});
            ++row;
            ++i;
        }
    }
}

}  // namespace git_client
