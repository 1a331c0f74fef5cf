#pragma once
// Two halves of a working tree for two status reads side by side. Each half
// is a list of literal paths (a file, or a folder and everything under it)
// as libgit2's exact path lists take them; together they name every path the
// index or the working tree holds exactly once, so the two reads' entries
// together are one whole read's.
#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "repository/git_handles.hpp"

namespace git_client {

struct StatusHalves {
    std::vector<std::string> first;
    std::vector<std::string> second;
};

// Below this many index entries one read is as quick as two.
inline constexpr std::size_t kStatusSplitMinimum = 20000;

// The halves of `index`'s working tree at `workdir` (ending in "/"), balanced
// by index entries: folders holding most of the entries are split by their
// own entries. Absent when the tree is too small to be worth two reads, when
// the index cannot be split by name (unmerged entries, case-insensitive
// matching), or when no split leaves each half a fair share.
std::optional<StatusHalves> split_status(const git_index* index, const std::string& workdir,
                                         std::size_t minimum = kStatusSplitMinimum);

// The status of `repo`'s working tree read as two halves side by side, the
// second on a repository handle of its own (a handle serves one thread at a
// time); `options` must not name paths. Each list comes sorted by path.
// Empty when the tree is not worth splitting or a half cannot be read: the
// caller then reads it whole.
std::vector<GitPtr<git_status_list>> read_status_in_halves(git_repository* repo, const git_status_options& options,
                                                          std::size_t minimum = kStatusSplitMinimum);

}  // namespace git_client
