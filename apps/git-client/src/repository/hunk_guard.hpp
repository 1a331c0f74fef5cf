#pragma once
// Shared by the hunk and line operations: the one-file diff they work on and
// the check that the hunk the user saw is still the hunk on disk.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <git2.h>

#include "repository/diff_model.hpp"
#include "repository/git_handles.hpp"
#include "repository/operation_error.hpp"

namespace git_client {

struct OnePath;

std::string hunk_changed(std::size_t index, const std::string& path);
std::string hunk_not_found(std::size_t index, const std::string& path);

// The lines of hunk `index` in `diff`, header line first; empty when absent.
std::vector<DiffLine> hunk_lines(const FileDiff& diff, std::size_t index);

// Compares the hunk at `index` of the file's fresh (unreversed) diff with the
// hunk the user saw. Absent when they agree; otherwise the failure to report.
std::optional<OperationError> check_seen_hunk(git_diff* fresh, const std::string& path, std::size_t index,
                                              const FileDiff& seen);

// Refuses acting on a single hunk or line of `path` when its fresh diff shows
// a change of type (a file that became a symbolic link, say): libgit2 gives
// the old and the new side as two entries, and applying part of them writes
// the new type with the wrong content. `what` completes "cannot ..."
// ("stage a hunk of"). A submodule, whose diff is the commit it is at, is
// refused too. Absent for an ordinary change.
std::optional<OperationError> type_change_refusal(git_diff* fresh, const std::string& path, const std::string& what);

// Diff options for exactly one path (a name, not a pattern), three lines of context.
git_diff_options one_file_options(OnePath& spec, std::uint32_t flags);

// Refuses writing changes of `path` into its working file when the write
// could go astray: a directory on its way or the file itself is a symbolic
// link that the index does not record. `what` starts the message
// ("discard lines of"). Absent when the write may go ahead.
std::optional<OperationError> link_refusal(git_repository* repo, git_index* index, const std::string& path,
                                           const std::string& what);

// The staged diff (HEAD's tree to `index`) of `path` as the staged list shows
// it: a staged rename is paired with its source, so its hunks are the edits
// made along with the move rather than the whole file added. Gives libgit2's
// error code on failure.
int staged_file_diff(GitPtr<git_diff>& out, git_repository* repo, git_tree* head, git_index* index,
                     const std::string& path);

// HEAD's tree, or null on an unborn branch.
GitPtr<git_tree> head_tree(git_repository* repo);

}  // namespace git_client
