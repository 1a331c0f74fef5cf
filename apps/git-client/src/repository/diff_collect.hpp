#pragma once
// Turns a libgit2 diff into the snapshot's FileDiff records and line counts.
#include <git2.h>

#include <string>
#include <utility>
#include <vector>

#include "repository/snapshot.hpp"

namespace git_client {

// The unified patch text of every file in `diff`, in print order: (path, text).
std::vector<std::pair<std::string, std::string>> patch_texts(git_diff* diff);

void collect_diffs(git_diff* diff, RepoSnapshot& snapshot, bool staged);

}  // namespace git_client
