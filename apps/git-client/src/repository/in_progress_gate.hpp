#pragma once
// What an operation git records as in progress (a rebase, a cherry-pick, ...)
// leaves open. A branch switch is refused wherever `git switch` refuses it;
// stashing is refused where it would lose the state or tangle it with the
// operation's own commits.
#include <optional>
#include <string>

#include <git2.h>

namespace git_client {

enum class GatedOperation { SwitchBranch, SaveStash, ApplyStash };

// The refusal, naming the state and the way out, e.g. "A rebase is in
// progress; finish or abort it with git first (git rebase --continue or
// --abort)"; none when the operation may go ahead.
std::optional<std::string> refusal_while_in_progress(git_repository* repo, GatedOperation operation);

}  // namespace git_client
