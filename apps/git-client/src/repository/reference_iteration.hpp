#pragma once
// A walk over the references an iterator gives, passing over entries libgit2
// cannot read, with a bound on how many, so that a broken reference store
// cannot keep the loop going for ever.
#include <git2.h>

#include "repository/git_handles.hpp"

namespace git_client {

// Calls fn(reference) for each reference `iter` gives.
template <typename Fn>
void for_each_reference(git_reference_iterator* iter, Fn&& fn) {
    constexpr int kMaxIterationErrors = 10000;
    int errors = 0;
    for (;;) {
        git_reference* raw = nullptr;
        const int rc = git_reference_next(&raw, iter);
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            if (++errors > kMaxIterationErrors) break;
            continue;
        }
        GitPtr<git_reference> ref(raw);
        fn(ref.get());
    }
}

}  // namespace git_client
