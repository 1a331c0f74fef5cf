#pragma once
// Diffs that libgit2's index and working-tree diffs do not give the way git
// shows them: untracked files (all lines added), intent-to-add entries
// (`git add -N`) and conflicted files (the working file against our side).
#include <git2.h>

#include <string>
#include <unordered_set>

#include "repository/snapshot.hpp"

namespace git_client {

// Untracked files larger than this are listed without their lines.
inline constexpr std::size_t kUntrackedDiffFileLimit = 4u << 20;
// All untracked files together: past this the rest are listed without lines.
inline constexpr std::size_t kUntrackedDiffTotalLimit = 32u << 20;

// Paths of index entries added with `git add -N`.
std::unordered_set<std::string> intent_to_add_paths(git_repository* repo);

// Adds a diff of every untracked file as new, like `git diff --no-index /dev/null f`.
void add_untracked_diffs(git_repository* repo, RepoSnapshot& snapshot);

// Intent-to-add entries have nothing staged: their staged diff goes, and the
// working-tree diff is that of a new file.
void fix_intent_to_add_diffs(git_repository* repo, RepoSnapshot& snapshot);

// Each conflicted file's diff (shown from the staged list): the working file,
// markers and all, against our side of the merge, as `git diff` shows it.
void add_conflict_diffs(git_repository* repo, RepoSnapshot& snapshot);

}  // namespace git_client
