/*
 * Turns a diff's flat list of lines into display rows and answers where those rows sit on screen.
 * `adopt` does the costly work once: it pairs lines for split layout, records column marks for
 * very long lines and, when wrapping, sums up the screen lines before each row. The position
 * queries then read those tables, so they hold only for the diff and layout last adopted. Rows
 * refer to lines by index, and the diff itself is held by address, not copied.
 */
#include "views/diff_rows.hpp"

#include <algorithm>
#include <cmath>

#include "views/diff_columns.hpp"

namespace git_client {

namespace {

// "\ No newline at end of file" speaks of the line before it, and so of that
// line's side only.
bool is_no_newline_marker(const DiffLine& line) {
    return line.kind == LineKind::Meta && !line.text.empty() && line.text.front() == '\\';
}

// One past a run of `kind` lines from `i`, with the markers that follow them.
std::size_t run_end(const std::vector<DiffLine>& lines, std::size_t i, LineKind kind) {
    // If line `i` is of another kind the result is `i` itself, an empty run, which is how removals
    // with no additions after them get an empty right side.
    while (i < lines.size() && lines[i].kind == kind) {
        ++i;
        while (i < lines.size() && is_no_newline_marker(lines[i])) ++i;
    }
    return i;
}

}  // namespace

std::vector<SplitRow> split_rows(const FileDiff& diff) {
    const auto& lines = diff.lines;
    std::vector<SplitRow> rows;
    rows.reserve(lines.size());
    std::size_t i = 0;
    while (i < lines.size()) {
        const LineKind kind = lines[i].kind;
        if (kind == LineKind::Removed) {
            // A run of removals beside the run of additions that follows it.
            const std::size_t removed_end = run_end(lines, i, LineKind::Removed);
            const std::size_t added_end = run_end(lines, removed_end, LineKind::Added);
            const std::size_t removed = removed_end - i, added = added_end - removed_end;
            for (std::size_t k = 0; k < std::max(removed, added); ++k) {
                SplitRow r;
                if (k < removed) r.left = i + k;
                if (k < added) r.right = removed_end + k;
                rows.push_back(r);
            }
            i = added_end;
        } else if (kind == LineKind::Added) {
            for (const std::size_t end = run_end(lines, i, LineKind::Added); i < end; ++i) {
                rows.push_back(SplitRow{SplitRow::kNone, i});
            }
        } else {
            // Context, headers and other meta lines stand on both sides, so a marker that follows
            // a context line does too.
            rows.push_back(SplitRow{i, i});
            ++i;
        }
    }
    return rows;
}

bool DiffRows::shows(const FileDiff& diff) const {
    const DiffLine* first = diff.lines.empty() ? nullptr : diff.lines.data();
    // Identity is judged by addresses and line count; the text is never compared.
    return made_ && diff_ == &diff && first_line_ == first && line_count_ == diff.lines.size();
}

bool DiffRows::made_for(const FileDiff& diff, bool split, std::size_t wrap_columns) const {
    return shows(diff) && split_ == split && wrap_columns_ == wrap_columns;
}

std::size_t line_pieces(const DiffLine& line, std::size_t wrap_columns) {
    if (line.kind == LineKind::HunkHeader) return 1;
    return wrapped_pieces(line.text, wrap_columns);
}

void DiffRows::adopt(const FileDiff& diff, bool split, std::size_t wrap_columns) {
    if (made_for(diff, split, wrap_columns)) return;
    diff_ = &diff;
    first_line_ = diff.lines.empty() ? nullptr : diff.lines.data();
    line_count_ = diff.lines.size();
    split_ = split;
    wrap_columns_ = wrap_columns;
    made_ = true;
    split_rows_.clear();
    if (split) split_rows_ = split_rows(diff);
    count_ = split ? split_rows_.size() : line_count_;
    marks_.clear();
    for (std::size_t i = 0; i < line_count_; ++i) {
        const std::string& text = diff.lines[i].text;
        if (text.size() < ColumnMarks::kFromBytes) continue;
        ColumnMarks marks;
        std::size_t column = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (!starts_column(text, at)) continue;
            if (column % ColumnMarks::kEvery == 0) marks.bytes.push_back(at);
            ++column;
        }
        // Lines are visited in ascending order, which keeps `marks_` sorted for the binary search
        // in `column_marks`.
        marks_.emplace_back(i, std::move(marks));
    }
    starts_.clear();
    // An empty `starts_` tells `span`, `top` and `row_at` that every row takes one screen line.
    if (wrap_columns == 0) return;
    starts_.reserve(count_ + 1);
    std::size_t line = 0;
    for (std::size_t r = 0; r < count_; ++r) {
        // Rows of 1, 3 and 2 pieces give starts 0, 1, 4 and, after the loop, the total 6.
        starts_.push_back(line);
        const SplitRow sides = row(r);
        std::size_t pieces = 1;
        for (const std::size_t side : {sides.left, sides.right}) {
            if (side != SplitRow::kNone) pieces = std::max(pieces, line_pieces(diff.lines[side], wrap_columns));
        }
        line += pieces;
    }
    starts_.push_back(line);
}

const ColumnMarks* DiffRows::column_marks(std::size_t line) const {
    const auto it = std::lower_bound(marks_.begin(), marks_.end(), line,
                                     [](const auto& entry, std::size_t wanted) { return entry.first < wanted; });
    // The pointer leads into `marks_`, so it lasts only until `adopt` next rebuilds the rows.
    return it != marks_.end() && it->first == line ? &it->second : nullptr;
}

std::size_t DiffRows::row_at(double offset, double row_height) const {
    if (offset <= 0.0 || row_height <= 0.0) return 0;
    const double screen_line = std::floor(offset / row_height);
    if (starts_.empty()) return std::min(count_, static_cast<std::size_t>(screen_line));
    if (screen_line >= double(starts_.back())) return count_;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::size_t>(screen_line));
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

double diff_rows_height(const DiffRows& rows, const FileDiff& diff, bool split, std::size_t wrap_columns,
                        double row_height) {
    if (rows.made_for(diff, split, wrap_columns)) return rows.height(row_height);
    // A temporary is measured, leaving the caller's cached rows as they were.
    DiffRows fresh;
    fresh.adopt(diff, split, wrap_columns);
    return fresh.height(row_height);
}

}  // namespace git_client
