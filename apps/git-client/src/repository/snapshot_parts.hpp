#pragma once
// The steps of load_snapshot, each reading one part of the repository into
// the snapshot and leaving it empty on failure.
#include <git2.h>

#include "repository/diff_collect.hpp"
#include "repository/git_handles.hpp"
#include "repository/snapshot.hpp"

namespace git_client {

void read_identity(git_repository* repo, RepoSnapshot& snapshot);
void read_head_label(git_repository* repo, RepoSnapshot& snapshot);
// False when libgit2 refuses a status list (for example in a bare repository).
bool read_status_lists(git_repository* repo, RepoSnapshot& snapshot);
void read_diffs(git_repository* repo, RepoSnapshot& snapshot);
void read_history(git_repository* repo, RepoSnapshot& snapshot);
void read_branches(git_repository* repo, RepoSnapshot& snapshot);
void read_tags(git_repository* repo, RepoSnapshot& snapshot);
void read_stashes(git_repository* repo, RepoSnapshot& snapshot);
void read_remotes(git_repository* repo, RepoSnapshot& snapshot);

}  // namespace git_client
