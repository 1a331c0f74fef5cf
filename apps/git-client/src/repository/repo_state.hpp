#pragma once
// The operation git records as in progress in a repository's git directory,
// read the same way by the snapshot and by the operations that must respect it.
#include <string>
#include <vector>

#include <git2.h>

#include "repository/snapshot.hpp"

namespace git_client {

RepoState read_state(git_repository* repo);

// The ids listed in MERGE_HEAD, in order; empty when not merging.
std::vector<git_oid> merge_heads(git_repository* repo);

// A prepared commit message with git's comment lines removed and trailing
// blank lines dropped; empty when there is none.
std::string prepared_message(git_repository* repo);

// Removes what `git commit` and `git reset` remove once the operation they
// conclude or drop is over: MERGE_HEAD, MERGE_MSG, CHERRY_PICK_HEAD,
// REVERT_HEAD and their companions, and sequencer/ when only the pick being
// concluded was left in it. A rebase, a patch series and a bisection keep
// their state.
void remove_concluded_state(git_repository* repo);

// Number of paths with conflict stages in the index.
std::size_t conflicted_paths(git_index* index);

}  // namespace git_client
