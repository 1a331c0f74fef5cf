#pragma once
// The first rows of the history in `git log --date-order` order, computed as
// git computes them. With the commit-graph's generation numbers only as much
// history is read as is needed to be sure of those rows; without a graph every
// reachable commit is read once (headers only) and sorted.
#include <git2.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "repository/commit_graph_file.hpp"
#include "repository/history_rewrites.hpp"

namespace git_client {

struct WalkedCommit {
    git_oid id;
    std::vector<git_oid> parents;
    std::uint64_t time = 0;   // committer time as the walk saw it
    bool from_graph = false;  // parents and time were read from the commit-graph
};

// The repository's commit-graph when git would use it too: not where commits
// are replaced or grafted (`rewrites`, as read for the same history), nor
// when the file fails its checks.
std::optional<CommitGraphFile> usable_commit_graph(git_repository* repo, const HistoryRewrites& rewrites);

// Walks from `tips` (in the order git is given them: HEAD, then branches
// and remote-tracking branches by name) and returns at most `limit` commits,
// children before parents, newer first otherwise. `graph` may be null.
// Nothing when a commit on the way cannot be read or the graph contradicts
// itself: the caller then reads the history another way. With `rewrites`,
// commits are read as git reads them (replacements, grafts); a graph is
// then not to be given.
std::optional<std::vector<WalkedCommit>> date_order_walk(git_repository* repo, const std::vector<git_oid>& tips,
                                                         std::size_t limit, const CommitGraphFile* graph,
                                                         const HistoryRewrites* rewrites = nullptr);

}  // namespace git_client
