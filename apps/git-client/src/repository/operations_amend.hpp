#pragma once
// Amending the last commit: its message for the commit box, whether it is
// already on the branch's upstream, and the amend itself.
#include <string>

#include "repository/operations.hpp"

namespace git_client {

// The full message of HEAD's commit.
Expected<std::string, OperationError> last_commit_message(const std::string& repo_path);

// Whether HEAD's commit is reachable from the checked-out branch's upstream
// (amending it then rewrites published history). False without an upstream.
Expected<bool, OperationError> head_is_published(const std::string& repo_path);

// Replaces HEAD's commit with one holding the index's tree and `message`,
// keeping its parents and author; the committer is the configured identity.
// The hooks run and signing applies as for any commit. The branch moves with
// a reflog entry "commit (amend): <subject>". Refused on an unborn branch and
// while a merge or another operation is in progress.
ShortIdResult amend_head(const std::string& repo_path, const std::string& message, AfterNotes* notes = nullptr);

}  // namespace git_client
