#pragma once
// Local operations: each opens the repository, changes it and releases it
// again. Failures carry the fixed message the user sees.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "repository/diff_model.hpp"
#include "repository/expected.hpp"
#include "repository/operation_error.hpp"

namespace git_client {

using OpResult = Expected<void, OperationError>;
// Success carries the first 7 hex characters of the created commit's id.
using ShortIdResult = Expected<std::string, OperationError>;

OpResult stage_file(const std::string& repo_path, const std::string& path);
OpResult unstage_file(const std::string& repo_path, const std::string& path);
OpResult stage_all(const std::string& repo_path);
OpResult unstage_all(const std::string& repo_path);
OpResult discard_file(const std::string& repo_path, const std::string& path);

// Hunk operations name the hunk by its index in the diff the user saw (`seen`,
// the snapshot's FileDiff of the file on that side). When the file's fresh diff
// has another hunk at that index they change nothing and fail with
// "hunk {index} of {path} changed on disk; refresh and try again".
// `seen` may be empty for an untracked file, whose hunk stages the whole file.
OpResult apply_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk_index,
                    bool unstage, const FileDiff& seen);
OpResult discard_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk_index,
                      const FileDiff& seen);

// What went wrong after an operation had succeeded (a post-commit or
// post-checkout hook that failed), for the user to read; the change stands.
using AfterNotes = std::vector<std::string>;

// Whether the hooks that check a commit (pre-commit, commit-msg) run; Skip
// is git's --no-verify.
enum class CommitChecks { Run, Skip };

// The outcome of an operation that answers a commit id, without the id.
OpResult without_id(const ShortIdResult& result);

// Runs the repository's commit hooks and signs when configured to.
ShortIdResult commit_staged(const std::string& repo_path, const std::string& message,
                            AfterNotes* notes = nullptr, CommitChecks checks = CommitChecks::Run);

OpResult create_branch(const std::string& repo_path, const std::string& name,
                       const std::optional<std::string>& start_point, bool checkout, AfterNotes* notes = nullptr);
// Runs the post-checkout hook once HEAD has moved.
OpResult checkout_branch(const std::string& repo_path, const std::string& name, AfterNotes* notes = nullptr);
OpResult delete_branch(const std::string& repo_path, const std::string& name);

// Like `git merge --abort`: the index and every file the merge changed return
// to HEAD, the merge state is removed, and unrelated local changes stay. The
// changes a merge stashed away (--autostash) come back as git brings them.
OpResult abort_merge(const std::string& repo_path, AfterNotes* notes = nullptr);

// What git does with the local changes a merge stashed away (MERGE_AUTOSTASH)
// once the merge is over: with `apply` (a commit or an abort concluded it)
// they are applied back, and kept in the stash list when that does not go
// cleanly; without (a reset dropped the merge) they are only kept there.
// Answers a note for the user when they were not applied; none when there
// was no such stash or it was applied.
std::optional<std::string> settle_merge_autostash(const std::string& repo_path, bool apply);

// Number of conflicted paths in the index.
Expected<std::size_t, OperationError> count_conflicts(const std::string& repo_path);

// Whether the working file still holds conflict marker lines ("<<<<<<< ",
// "=======", ">>>>>>> "); staging it then records the markers.
Expected<bool, OperationError> holds_conflict_markers(const std::string& repo_path, const std::string& path);

ShortIdResult save_stash(const std::string& repo_path, const std::string& message);
// Like `git stash apply`: the stash's changes are merged into the current
// index and working tree; staged changes and untracked files elsewhere are
// kept. Local changes or untracked files on a path the stash changes refuse
// it, naming them, before anything is written. Conflicts are written as git
// writes them and reported as a failure naming the files.
OpResult apply_stash(const std::string& repo_path, std::size_t stash_index);

}  // namespace git_client
