#pragma once
// Re-reading only the working-tree paths that changed, for a snapshot whose
// index, HEAD and references did not: the status and diffs of those paths,
// laid over the snapshot on screen. On a tree of 100,000 files this costs a
// fraction of a whole re-read, which scans every file.
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "repository/snapshot.hpp"

namespace git_client {

struct WorktreePatch {
    // What was re-read: files, or folders standing for everything below them.
    std::vector<std::string> paths;
    // The entries of the unstaged and untracked lists under those paths, in list order.
    std::vector<FileEntry> unstaged;
    std::vector<FileEntry> untracked;
    // Conflicted entries under those paths: their diffs read the working file.
    std::vector<FileEntry> conflicted;
    // The working-tree side diffs under the paths, and the conflicted files' diffs.
    std::map<DiffKey, FileDiff> diffs;
};

// Reads the working-tree side of `paths` (relative to the working tree's top)
// in the repository at or above `repository`. Absent when only a whole re-read
// can be exact: no repository or working tree, a path inside a nested
// repository, or a read that fails or is cancelled.
std::optional<WorktreePatch> read_worktree_patch(const std::string& repository, const std::vector<std::string>& paths,
                                                 const std::atomic<bool>* cancelled = nullptr);

// Lays `patch` over `snapshot`: everything the snapshot holds about the
// working-tree side of the patch's paths is replaced. The diffs replaced are
// moved into `replaced` (their addresses stay valid there). False, with the
// snapshot untouched, when the result might differ from a whole re-read (the
// lists are not in path order, a staged rename pairs entries across paths,
// the untracked files are near the budget for showing their lines).
bool apply_worktree_patch(RepoSnapshot& snapshot, WorktreePatch patch, std::map<DiffKey, FileDiff>& replaced);

}  // namespace git_client
