// The operation in progress, for the header and the commit box.
#include "repository/repo_state.hpp"
#include "repository/snapshot_parts.hpp"

namespace git_client {

void read_repo_state(git_repository* repo, RepoSnapshot& snapshot) { snapshot.state = read_state(repo); }

}  // namespace git_client
