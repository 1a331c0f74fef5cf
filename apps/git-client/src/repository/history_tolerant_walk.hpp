#pragma once
// A history walk for repositories whose object store is incomplete: a shallow
// clone, or a repository that lost objects. libgit2's walk gives up at the
// first missing parent; this one keeps every commit it can read.
#include <git2.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace git_client {

struct TolerantWalk {
    std::vector<git_oid> ids;  // children before parents, newer first otherwise
    // Commits whose history is cut: a parent cannot be read, or the commit is
    // a shallow boundary (its parents were never fetched).
    std::unordered_set<std::string> boundary;
    std::unordered_set<std::string> shallow;  // listed in the shallow file: shown without parents
};

// Walks from `tips` the way `git log --date-order` orders commits, stopping
// after `limit` commits.
TolerantWalk tolerant_walk(git_repository* repo, const std::vector<git_oid>& tips, std::size_t limit);

// The hexadecimal ids listed in the repository's shallow file.
std::unordered_set<std::string> shallow_commits(git_repository* repo);

}  // namespace git_client
