#include "repository/diff_collect.hpp"

namespace git_client {

void collect_diffs(git_diff*, RepoSnapshot&, bool) {}

}  // namespace git_client
