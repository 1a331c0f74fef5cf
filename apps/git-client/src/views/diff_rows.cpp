#include "views/diff_rows.hpp"

#include <algorithm>
#include <cmath>

namespace git_client {

std::vector<SplitRow> split_rows(const FileDiff& diff) {
    const auto& lines = diff.lines;
    std::vector<SplitRow> rows;
    rows.reserve(lines.size());
    std::size_t i = 0;
    while (i < lines.size()) {
        const LineKind kind = lines[i].kind;
        if (kind == LineKind::Removed) {
            // A run of removals beside the run of additions that follows it.
            std::size_t removed_end = i;
            while (removed_end < lines.size() && lines[removed_end].kind == LineKind::Removed) ++removed_end;
            std::size_t added_end = removed_end;
            while (added_end < lines.size() && lines[added_end].kind == LineKind::Added) ++added_end;
            const std::size_t removed = removed_end - i, added = added_end - removed_end;
            for (std::size_t k = 0; k < std::max(removed, added); ++k) {
                SplitRow r;
                if (k < removed) r.left = i + k;
                if (k < added) r.right = removed_end + k;
                rows.push_back(r);
            }
            i = added_end;
        } else if (kind == LineKind::Added) {
            rows.push_back(SplitRow{SplitRow::kNone, i++});
        } else {
            rows.push_back(SplitRow{i, i});
            ++i;
        }
    }
    return rows;
}

bool DiffRows::made_for(const FileDiff& diff, bool split) const {
    const DiffLine* first = diff.lines.empty() ? nullptr : diff.lines.data();
    return made_ && diff_ == &diff && first_line_ == first && line_count_ == diff.lines.size() && split_ == split;
}

void DiffRows::adopt(const FileDiff& diff, bool split) {
    if (made_for(diff, split)) return;
    diff_ = &diff;
    first_line_ = diff.lines.empty() ? nullptr : diff.lines.data();
    line_count_ = diff.lines.size();
    split_ = split;
    made_ = true;
    split_rows_.clear();
    if (split) split_rows_ = split_rows(diff);
    count_ = split ? split_rows_.size() : line_count_;
}

std::size_t DiffRows::row_at(double offset, double row_height) const {
    if (offset <= 0.0 || row_height <= 0.0) return 0;
    return std::min(count_, static_cast<std::size_t>(std::floor(offset / row_height)));
}

double diff_rows_height(const DiffRows& rows, const FileDiff& diff, bool split, double row_height) {
    if (rows.made_for(diff, split)) return rows.height(row_height);
    DiffRows fresh;
    fresh.adopt(diff, split);
    return fresh.height(row_height);
}

}  // namespace git_client
