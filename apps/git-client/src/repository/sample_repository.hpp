#pragma once
// The built-in demonstration repository: a small graphics renderer with
// staged, unstaged and untracked changes, a merged feature branch, tags,
// stashes and two remotes. Built from constants; no repository is opened.
#include <string_view>

#include "repository/snapshot.hpp"

namespace git_client {

// The sample's local feature branch (its merge is the newest commit).
inline constexpr std::string_view kSampleFeatureBranch = "feature/compute-pipeline";

// Always the same value; diffs go through the same patch parser and graph
// layout as a real repository's.
RepoSnapshot sample_snapshot();

}  // namespace git_client
