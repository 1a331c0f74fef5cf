/*
 * Reads the index once, at construction, and keeps the paths whose extended flags carry the
 * skip-worktree bit; if the index cannot be opened, the set stays empty.
 */
#include "repository/skip_worktree.hpp"

#include "repository/git_handles.hpp"

namespace git_client {

SkipWorktree::SkipWorktree(git_repository* repo) {
    GitPtr<git_index> index;
    if (git_repository_index(out_ptr(index), repo) < 0) return;
    const std::size_t count = git_index_entrycount(index.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index.get(), i);
        if (entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0) marked_.insert(entry->path);
    }
}

}  // namespace git_client
