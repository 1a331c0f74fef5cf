#pragma once
// Index entries marked skip-worktree (a sparse checkout's files outside its
// patterns, `git update-index --skip-worktree`): git does not compare them
// with the working tree, so a file missing there is no deletion. libgit2
// leaves out their edits but reports their missing files as deleted.
#include <git2.h>

#include <string>
#include <unordered_set>

namespace git_client {

class SkipWorktree {
public:
    explicit SkipWorktree(git_repository* repo);

    // Whether git ignores the working-tree side of `path`.
    bool hides(const std::string& path) const { return marked_.count(path) != 0; }
    bool empty() const { return marked_.empty(); }
    std::size_t size() const { return marked_.size(); }

private:
    std::unordered_set<std::string> marked_;
};

}  // namespace git_client
