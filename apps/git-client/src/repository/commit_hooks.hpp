#pragma once
// The hooks around a commit, in git's order: pre-commit, then
// prepare-commit-msg and commit-msg over the message file (either may
// rewrite the message), and post-commit once the commit exists.
#include <git2.h>

#include <optional>
#include <string>

#include "repository/expected.hpp"
#include "repository/operation_error.hpp"

namespace git_client {

// Runs the hooks that may stop the commit or change its message. Answers the
// message to commit, or the failure of the hook that refused it. The index
// is read again afterwards, since pre-commit may stage files. Without
// `checks`, pre-commit and commit-msg are left out as git's --no-verify has it.
Expected<std::string, OperationError> run_commit_hooks_before(git_repository* repo, const git_signature* author,
                                                              const std::string& message, bool checks = true);

// Runs post-commit; answers what went wrong, for the user to read. The
// commit stands either way.
std::optional<std::string> run_post_commit_hook(git_repository* repo, const git_signature* author);

}  // namespace git_client
