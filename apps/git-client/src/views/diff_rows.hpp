#pragma once
// The rows a diff body shows: one per line in unified layout; in split layout
// removed and added lines side by side. Made once per shown diff and layout and
// kept with the view caches, so that a frame goes straight to its visible rows
// whatever the diff's length. With long lines wrapped a row takes as many
// screen lines as its longer side needs. Every vertical position of a row is
// worked out here (`top`, `span`, `row_at`, `height`).
#include <cstddef>
#include <utility>
#include <vector>

#include "repository/diff_model.hpp"

namespace git_client {

// Side-by-side rows: the line shown on each side (none for an empty side).
struct SplitRow {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t left = kNone;
    std::size_t right = kNone;
};

// The split rows of a whole diff, in order.
std::vector<SplitRow> split_rows(const FileDiff& diff);

// Where every kEvery-th column of a very long line starts, so that drawing its
// far part (scrolled sideways, or a late piece when wrapped) does not walk the
// line from its start.
struct ColumnMarks {
    static constexpr std::size_t kEvery = 1024;
    static constexpr std::size_t kFromBytes = 4096;  // lines shorter than this have none
    std::vector<std::size_t> bytes;  // bytes[i]: the byte where column i·kEvery starts
};

class DiffRows {
public:
    // Makes the rows of `diff` in the given layout unless they are made
    // already; `wrap_columns` wraps lines longer than that many columns (0: none).
    void adopt(const FileDiff& diff, bool split, std::size_t wrap_columns = 0);
    // Whether the rows were made for this diff in this layout.
    bool made_for(const FileDiff& diff, bool split, std::size_t wrap_columns = 0) const;
    // Whether the rows were made for this diff, in whatever layout.
    bool shows(const FileDiff& diff) const;

    bool split() const { return split_; }
    std::size_t wrap_columns() const { return wrap_columns_; }
    std::size_t count() const { return count_; }
    // The lines on each side of row `r`; in unified layout the row's line on both.
    SplitRow row(std::size_t r) const { return split_ ? split_rows_[r] : SplitRow{r, r}; }

    // The column marks of line `line`; none for a line of ordinary length.
    const ColumnMarks* column_marks(std::size_t line) const;

    // The screen lines row `r` takes: 1 unless wrapped.
    std::size_t span(std::size_t r) const { return starts_.empty() ? 1 : starts_[r + 1] - starts_[r]; }
    // Where row `r` starts, from the top of the rows.
    double top(std::size_t r, double row_height) const {
        return double(starts_.empty() ? r : starts_[r]) * row_height;
    }
    // The rows' whole height.
    double height(double row_height) const { return top(count_, row_height); }
    // The row at `offset` from the top of the rows (0 above them, count() below them).
    std::size_t row_at(double offset, double row_height) const;

private:
    const FileDiff* diff_ = nullptr;
    const DiffLine* first_line_ = nullptr;
    std::size_t line_count_ = 0;
    bool split_ = false;
    bool made_ = false;
    std::size_t wrap_columns_ = 0;
    std::size_t count_ = 0;
    std::vector<SplitRow> split_rows_;
    // With wrapping: the first screen line of each row, and the total after the last.
    std::vector<std::size_t> starts_;
    std::vector<std::pair<std::size_t, ColumnMarks>> marks_;  // by line, in order
};

// The screen lines a diff line takes wrapped at `wrap_columns`; hunk headers keep one.
std::size_t line_pieces(const DiffLine& line, std::size_t wrap_columns);

// The height of the rows of `diff` in the given layout: from `rows` when they
// were made for it (as the last frame left them), otherwise made afresh.
double diff_rows_height(const DiffRows& rows, const FileDiff& diff, bool split, std::size_t wrap_columns,
                        double row_height);

}  // namespace git_client
