#pragma once
// The steps of load_snapshot, each reading one part of the repository into
// the snapshot and leaving it empty on failure.
#include <git2.h>

#include "repository/diff_collect.hpp"
#include "repository/git_handles.hpp"
#include "repository/snapshot.hpp"

namespace git_client {

// Calls fn(reference, type) for each branch of the kind asked for, skipping
// entries libgit2 cannot read (with a bound on how many, so a broken ref
// store cannot keep the loop going forever).
template <typename Fn>
void for_each_branch(git_repository* repo, git_branch_t which, Fn&& fn) {
    constexpr int kMaxIterationErrors = 10000;
    GitPtr<git_branch_iterator> iter;
    if (git_branch_iterator_new(out_ptr(iter), repo, which) < 0) return;
    int errors = 0;
    for (;;) {
        git_reference* raw = nullptr;
        git_branch_t type;
        const int rc = git_branch_next(&raw, &type, iter.get());
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            if (++errors > kMaxIterationErrors) break;
            continue;
        }
        GitPtr<git_reference> ref(raw);
        fn(ref.get(), type);
    }
}

void read_identity(git_repository* repo, RepoSnapshot& snapshot);
void read_head_label(git_repository* repo, RepoSnapshot& snapshot);
// False when libgit2 refuses a status list (for example in a bare repository).
// `only` limits it to these paths (files, or folders for all below them).
bool read_status_lists(git_repository* repo, RepoSnapshot& snapshot, const std::vector<std::string>* only = nullptr);
void read_diffs(git_repository* repo, RepoSnapshot& snapshot);
// The working-tree side of read_diffs: the unstaged, conflicted and untracked files' diffs.
void read_worktree_diffs(git_repository* repo, RepoSnapshot& snapshot);
void read_history(git_repository* repo, RepoSnapshot& snapshot);
class LogMailmap;
// One history row as git log shows the commit (no references, lane 0); `id`
// is the row's, `commit` the object read for it.
CommitRow history_row(const git_commit* commit, const git_oid& id, const LogMailmap& mailmap);
void read_branches(git_repository* repo, RepoSnapshot& snapshot);
void read_tags(git_repository* repo, RepoSnapshot& snapshot);
void read_stashes(git_repository* repo, RepoSnapshot& snapshot);
void read_remotes(git_repository* repo, RepoSnapshot& snapshot);
void read_repo_state(git_repository* repo, RepoSnapshot& snapshot);

}  // namespace git_client
