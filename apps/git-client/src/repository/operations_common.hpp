#pragma once
// Small helpers shared by the local operations.
#include <memory>
#include <optional>
#include <string>

#include "repository/git_handles.hpp"
#include "repository/operations.hpp"

namespace git_client {

// A git_strarray view of one string, for single-path specifications.
struct OnePath {
    explicit OnePath(const std::string& path) : ptr_(const_cast<char*>(path.c_str())) {}
    git_strarray* get() { return &arr_; }
    const git_strarray* get() const { return &arr_; }

private:
    char* ptr_;
    git_strarray arr_{&ptr_, 1};
};

// A tree entry found by path; freed with the entry.
struct TreeEntryFree {
    void operator()(git_tree_entry* entry) const { git_tree_entry_free(entry); }
};
using TreeEntryPtr = std::unique_ptr<git_tree_entry, TreeEntryFree>;

// The entry at `path` in `tree`, null when absent; a lookup error other than
// "not found" is returned as libgit2's code.
Expected<TreeEntryPtr, int> tree_entry_at(git_tree* tree, const std::string& path);

// The index's tree as git writes it: entries added with intent to add
// (`git add -N`) hold no content yet and are left out. A failure is
// libgit2's code.
Expected<git_oid, int> write_index_tree(git_repository* repo, git_index* index);

// Writes the index; a failure carries libgit2's message.
OpResult write_index(git_index* index);

// HEAD peeled to a commit, or null when HEAD cannot be read or peeled.
GitPtr<git_commit> head_commit(git_repository* repo);

// Whether the index holds conflict stages for `path`.
bool has_conflict(git_index* index, const std::string& path);

// Refuses an operation while another git process holds the index lock
// (index.lock exists): it may be halfway through changing the index, and an
// operation that writes files before the index would leave the two out of
// step. Absent when the index is free. `what` completes "cannot ...".
std::optional<OperationError> index_lock_refusal(git_repository* repo, const std::string& what);

// An error without a libgit2 cause.
OperationError plain_error(std::string message);

}  // namespace git_client
