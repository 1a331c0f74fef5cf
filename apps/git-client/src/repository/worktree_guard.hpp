#pragma once
// Keeps every write of a checkout inside the working tree: a symbolic link
// standing where a directory of the checkout belongs is never followed, and
// the files that stop a checkout are named.
#include <optional>
#include <string>
#include <vector>

#include <git2.h>

#include "repository/operations.hpp"

namespace git_client {

// The first leading directory of `path` (repository-relative) that is a
// symbolic link in the working tree, as a repository-relative path.
std::optional<std::string> linked_directory(git_repository* repo, const std::string& path);

// Removes every symbolic link that stands on the way to `path`, and the path
// itself when it is a link, as `git checkout --` replaces them. Only links are
// removed; their targets are never touched.
OpResult unlink_on_the_way(git_repository* repo, const std::string& path);

// Files a checkout from `from` to `to` would have to delete although they
// are not in `from`: untracked or ignored files (or ones only staged) inside
// a working-tree directory where `to` has a file. libgit2 writes every other
// file first and only then fails on that directory; git refuses up front.
// Absent when nothing is in the way; `what` names the operation.
std::optional<OperationError> files_in_replaced_directories(git_repository* repo, git_tree* from, git_tree* to,
                                                            const std::string& what);

// What a forced reset of the changed paths to `head` (libgit2's stash) would
// destroy: a symbolic link on the way to a changed path, or one standing at it
// where `head` has a regular file, is written through (into the link's
// target, even outside the working tree); a folder standing where `head` has
// a file is removed with the untracked and ignored files in it. Absent when
// there is none; `what` names the operation.
std::optional<OperationError> reset_to_head_refusal(git_repository* repo, git_tree* head, const std::string& what);

// The files inside the folder at `path` (links in it are entries, never
// followed): the first five by name and how many more, empty when there is
// no folder there or it holds only folders. Absent when it cannot be read
// through.
std::optional<std::string> files_in_folder(git_repository* repo, const std::string& path);

// Notification state of one guarded checkout: install with `guard(options)`,
// and after a failed checkout ask `failure` for the message naming the cause.
class CheckoutGuard {
public:
    explicit CheckoutGuard(git_repository* repo) : repo_(repo) {}
    void guard(git_checkout_options& options);
    // `what` names the operation, e.g. "checkout feature/x".
    OperationError failure(const std::string& what, int code) const;

private:
    static int notify(git_checkout_notify_t why, const char* path, const git_diff_file* baseline,
                      const git_diff_file* target, const git_diff_file* workdir, void* payload);

    git_repository* repo_;
    std::vector<std::string> blocking_;  // local changes or untracked files in the way
    std::optional<std::string> link_;    // a link the checkout would have written through
};

}  // namespace git_client
