#pragma once
// Stash removal and the merge check that guards deleting a branch.
#include <cstddef>
#include <string>

#include "repository/expected.hpp"
#include "repository/operation_error.hpp"
#include "repository/operations.hpp"

namespace git_client {

// Applies stash `stash_index` as apply_stash does and drops it once applied
// cleanly; a conflict leaves the stash in place (as `git stash pop` does).
OpResult pop_stash(const std::string& repo_path, std::size_t stash_index);
// Removes stash `stash_index` without applying it.
OpResult drop_stash(const std::string& repo_path, std::size_t stash_index);

// Whether every commit of local branch `name` is reachable from HEAD or from
// the branch's upstream, so deleting it loses no work.
Expected<bool, OperationError> branch_is_merged(const std::string& repo_path, const std::string& name);

}  // namespace git_client
