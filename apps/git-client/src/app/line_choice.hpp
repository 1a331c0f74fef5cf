#pragma once
// The lines of one hunk chosen for line staging, tied to the diff they were
// chosen in: once another diff is shown (another file, a re-read), the
// choice no longer applies.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "repository/diff_model.hpp"

namespace git_client {

struct LineChoice {
    std::optional<DiffKey> key;
    const FileDiff* diff = nullptr;
    std::size_t hunk = 0;
    std::vector<std::size_t> lines;     // indices into the diff's lines, ascending
    std::optional<std::size_t> anchor;  // where an extending press starts from
    std::optional<std::size_t> cursor;  // the line the keyboard last moved to

    bool applies_to(const DiffKey& shown_key, const FileDiff* shown) const {
        return !lines.empty() && key && *key == shown_key && diff == shown;
    }
    bool contains(std::size_t line) const { return std::binary_search(lines.begin(), lines.end(), line); }
    void clear() { *this = LineChoice{}; }
};

}  // namespace git_client
