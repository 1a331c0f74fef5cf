#pragma once
// The snapshot lists a staged rename under its new path. Operations on that
// path also have to act on the old one, or half of the rename stays behind.
// (The working tree has no renames: like git, the snapshot lists a moved file
// as a deletion and an untracked file, each acted on by itself.)
#include <git2.h>

#include <optional>
#include <string>

namespace git_client {

// Whether git finds renames between HEAD and the index for `git status`:
// status.renames, else diff.renames, each a boolean or "copies"; on by default.
bool staged_renames_enabled(git_repository* repo);

// Whether git pairs renames when it shows a commit (`git show`, `git log -p`):
// diff.renames, a boolean or "copies"; on by default.
bool diff_renames_enabled(git_repository* repo);

// The old path when `path` is the new side of a rename between HEAD and the
// index; never when rename detection is off.
std::optional<std::string> staged_rename_source(git_repository* repo, const std::string& path);

}  // namespace git_client
