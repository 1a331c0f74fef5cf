#pragma once
// Staging, unstaging and discarding chosen lines of one hunk.
#include <cstddef>
#include <string>
#include <vector>

#include "repository/diff_model.hpp"
#include "repository/operations.hpp"

namespace git_client {

enum class LineAction { Stage, Unstage, Discard };

// Acts on the added and removed lines `lines` (indices into `seen.lines`) of
// hunk `hunk_index` as `seen` showed it (the unstaged diff for Stage and
// Discard, the staged one for Unstage); the hunk's other changes stay as they
// are. Refused, changing nothing, when the hunk on disk is no longer the one
// seen or a line chosen is not a change of that hunk.
OpResult apply_lines(const std::string& repo_path, const std::string& path, std::size_t hunk_index,
                     const std::vector<std::size_t>& lines, LineAction action, const FileDiff& seen);

}  // namespace git_client
