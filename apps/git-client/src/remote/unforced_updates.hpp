#pragma once
// libgit2 writes every reference a fetch brings as if its refspec were forced
// ('+'). git does not: without '+' it refuses an update that is not a
// fast-forward, and it never moves an existing tag. These put such an update
// back as it was and keep the refusal for the fetch's result.
#include <git2.h>

#include <string>
#include <vector>

namespace git_client {

struct UnforcedUpdates {
    git_repository* repo = nullptr;
    git_remote* remote = nullptr;
    std::vector<std::string> refused;  // "REF: why", in the order libgit2 wrote them
};

// For libgit2's update_tips callback: `refname` has just been moved from
// `old` to `now`.
void check_unforced_update(UnforcedUpdates& updates, const char* refname, const git_oid* old, const git_oid* now);

}  // namespace git_client
