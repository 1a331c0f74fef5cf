#pragma once
// The remote's fetch refspecs, walked one way for every question a fetch asks of them.
#include <git2.h>

namespace git_client {

// Whether `fn` holds for one of the remote's fetch refspecs (stopping at the first).
template <typename Fn>
bool any_fetch_refspec(git_remote* remote, Fn&& fn) {
    for (size_t i = 0, n = git_remote_refspec_count(remote); i < n; ++i) {
        const git_refspec* spec = git_remote_get_refspec(remote, i);
        if (git_refspec_direction(spec) == GIT_DIRECTION_FETCH && fn(spec)) return true;
    }
    return false;
}

}  // namespace git_client
