#pragma once
// Commit headers (parents and committer time) read as git reads them, and
// every header reachable from a set of tips read at once on two threads: a
// walk without a commit-graph has to read all of them, and inflating the
// objects is most of its time.
#include <git2.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

namespace git_client {

struct CommitHeader {
    std::uint64_t time = 0;  // the number after the committer's '>' (0 when absent)
    std::vector<git_oid> parents;
};

struct HistoryRewrites;

// The header of commit `id`; nothing when the object cannot be read, is not a
// commit, or names a parent git could not parse. With `rewrites`, read as git
// reads it: a replaced commit's replacement, a grafted commit's parents.
std::optional<CommitHeader> read_commit_header(git_odb* odb, const git_oid& id,
                                               const HistoryRewrites* rewrites = nullptr);

struct OidHash {
    std::size_t operator()(const git_oid& id) const {
        std::size_t h;
        std::memcpy(&h, id.id, sizeof h);
        return h;
    }
};
struct OidEqual {
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b) != 0; }
};

// Every commit found, with its header once read: the header is absent for a
// commit that could not be read (whoever needs it reads it again and meets
// the failure itself).
using HeaderTable = std::unordered_map<git_oid, std::optional<CommitHeader>, OidHash, OidEqual>;

// The headers of every commit reachable from `tips`, read by this thread and
// a second one with its own handle on the repository's objects. What lies
// only behind a commit that cannot be read is not found. Empty when the
// second handle cannot be opened or the machine has one core.
HeaderTable read_reachable_headers(git_repository* repo, git_odb* odb, const std::vector<git_oid>& tips,
                                   const HistoryRewrites* rewrites = nullptr);

}  // namespace git_client
