#pragma once
// Turns a libgit2 diff into the snapshot's FileDiff records and line counts.
#include <git2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "repository/snapshot.hpp"

namespace git_client {

// Tracked files whose old or new side is larger than this are shown as
// "Large file not shown (N bytes)": their contents are never loaded.
inline constexpr std::size_t kTrackedDiffFileLimit = 4u << 20;

// Options for the index and working-tree diffs: 3 lines of context, and
// files above kTrackedDiffFileLimit left unread.
git_diff_options bounded_diff_options();

// The unified patch text of every file in `diff`, in print order: (path, text).
// With `hunk_digests`, also a digest of each hunk's raw bytes per file, in
// the same order: the text replaces bytes that are not UTF-8, the digest does not.
std::vector<std::pair<std::string, std::string>> patch_texts(
    git_diff* diff, std::vector<std::vector<std::uint64_t>>* hunk_digests = nullptr);

void collect_diffs(git_diff* diff, RepoSnapshot& snapshot, bool staged);

// The path a delta is listed under: its new side's, else its old side's.
std::string_view delta_path(const git_diff_delta* delta);

}  // namespace git_client
