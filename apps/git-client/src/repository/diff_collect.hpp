#pragma once
// Turns a libgit2 diff into the snapshot's FileDiff records and line counts.
#include <git2.h>

#include "repository/snapshot.hpp"

namespace git_client {

void collect_diffs(git_diff* diff, RepoSnapshot& snapshot, bool staged);

}  // namespace git_client
