#pragma once
// Intra-line highlights: which words of a removed line and of the added line
// paired with it differ. Removed and added lines pair up in order within
// each run of removals followed by additions, as side-by-side shows them.
#include <cstddef>
#include <string_view>
#include <vector>

#include "repository/diff_model.hpp"

namespace git_client {

// Bytes [from, to) of a line.
struct ChangedSpan {
    std::size_t from = 0;
    std::size_t to = 0;

    bool operator==(const ChangedSpan&) const = default;
};

struct WordChanges {
    std::vector<ChangedSpan> removed;
    std::vector<ChangedSpan> added;
};

// The changed words of a pair of lines. Empty on both sides when the lines
// have too little in common for highlights to help (everything would light
// up) or are too long to compare cheaply.
WordChanges word_changes(std::string_view removed, std::string_view added);

// The line paired with each line of `diff` (an added line's removed partner
// and the other way round); `kNoPartner` for every other line.
inline constexpr std::size_t kNoPartner = static_cast<std::size_t>(-1);
std::vector<std::size_t> pair_changed_lines(const FileDiff& diff);

// Highlights of one shown diff, worked out a line at a time as lines come
// into view and kept until another diff is shown.
class WordDiffCache {
public:
    // The changed spans of line `index` of `diff`; empty for unpaired lines.
    const std::vector<ChangedSpan>& spans(const FileDiff& diff, std::size_t index);

private:
    void adopt(const FileDiff& diff);

    const FileDiff* diff_ = nullptr;
    const DiffLine* first_line_ = nullptr;
    std::size_t line_count_ = 0;
    std::vector<std::size_t> partner_;
    std::vector<bool> done_;
    std::vector<std::vector<ChangedSpan>> spans_;
};

}  // namespace git_client
