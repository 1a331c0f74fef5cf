// Staging, unstaging and discarding single hunks. libgit2 selects the hunk
// by position from a fresh diff of the one file; before anything is applied,
// the fresh hunk at that position must be the one the user saw.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "repository/hunk_guard.hpp"
#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"
#include "repository/operations_lines.hpp"
#include "repository/rename_source.hpp"
#include "repository/repo_paths.hpp"

namespace git_client {
namespace {

// Moves one hunk of one file between the working file, the index and HEAD by letting git_apply
// walk a diff while two callbacks turn down what was not asked for. A HunkPick carries the wanted
// position and a running count through those callbacks and reports back whether the position was
// reached. apply_hunk writes to the index, discard_hunk to the working file; undoing needs a
// second, reversed diff, while the forward one is compared with what the user saw. Both note the
// file's mode before applying and put it back afterwards. Unstaging from a staged rename goes to
// apply_lines instead.
struct HunkPick {
    std::string_view path;
    std::size_t wanted = 0;
    std::size_t counter = 0;
    bool found = false;
};

// For git_apply, 0 from a callback means apply, a positive value means skip and carry on, and a
// negative one would abort the whole apply. Other paths are therefore skipped with 1 and leave the
// counter alone, so positions count within the wanted file.
int pick_delta(const git_diff_delta* delta, void* payload) {
    auto* pick = static_cast<HunkPick*>(payload);
    const char* p = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    if (p == nullptr || pick->path != p) return 1;
    // libgit2 removes a deleted file whole, without offering its one hunk
    // (staging a deletion, unstaging an addition): the deletion is that hunk.
    if (delta->status == GIT_DELTA_DELETED) {
        // With wanted 0 the deletion is taken and found is set; with wanted 1 it is skipped, found
        // stays false and apply_one_hunk reports the hunk as not found.
        const bool apply = pick->counter == pick->wanted;
        ++pick->counter;
        if (apply) pick->found = true;
        return apply ? 0 : 1;
    }
    return 0;
}

// Counts every hunk offered, taken or not. With wanted 2, the calls at counter 0 and 1 return 1,
// the call at 2 returns 0 and sets found, and later hunks are skipped again because the counter
// has moved past 2.
int pick_hunk(const git_diff_hunk*, void* payload) {
    auto* pick = static_cast<HunkPick*>(payload);
    const bool apply = pick->counter == pick->wanted;
    ++pick->counter;
    if (apply) pick->found = true;
    return apply ? 0 : 1;
}

// The pick lives on this stack frame and its path is a view of the caller's string; both are good
// for as long as git_apply runs, which is the time the callbacks use them.
OpResult apply_one_hunk(git_repository* repo, git_diff* diff, const std::string& path, std::size_t index,
                        git_apply_location_t location, const std::string& failure) {
    HunkPick pick{path, index};
    git_apply_options options;
    git_apply_options_init(&options, GIT_APPLY_OPTIONS_VERSION);
    options.delta_cb = pick_delta;
    options.hunk_cb = pick_hunk;
    options.payload = &pick;
    if (int rc = git_apply(repo, diff, location, &options); rc < 0) return unexpected(git_failure(failure, rc));
    // git_apply also succeeds when the callbacks skipped everything, so a position past the last
    // hunk shows up here and not as an error code.
    if (!pick.found) return unexpected(plain_error(hunk_not_found(index, path)));
    return {};
}

// Symbolic links and submodule entries have modes of their own and fail this test, so the mode
// handling below leaves them alone.
bool is_file_mode(std::uint32_t mode) { return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE; }

// The mode of the index entry at `path`, when it is a regular file's.
std::optional<std::uint32_t> index_file_mode(git_repository* repo, const std::string& path) {
    GitPtr<git_index> index;
    // An unreadable index gives the same empty answer as a missing entry: restore_index_mode then
    // has nothing to put back and returns at once.
    if (git_repository_index(out_ptr(index), repo) < 0) return std::nullopt;
    const git_index_entry* entry = git_index_get_bypath(index.get(), path.c_str(), 0);
    if (entry == nullptr || !is_file_mode(entry->mode)) return std::nullopt;
    return entry->mode;
}

// libgit2 applies a file's mode change along with any of its hunks; a hunk
// carries only its lines, as in `git add -p`, so the entry gets its mode back.
OpResult restore_index_mode(git_repository* repo, const std::string& path, std::optional<std::uint32_t> mode) {
    if (!mode) return {};
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo); rc < 0) return unexpected(git_failure(rc));
    // The forced read drops what this index object holds in memory and takes the entries from
    // disk, so the comparison below sees the state after the apply.
    if (int rc = git_index_read(index.get(), 1); rc < 0) return unexpected(git_failure(rc));
    const git_index_entry* found = git_index_get_bypath(index.get(), path.c_str(), 0);
    // The entry may be gone when the hunk was a deletion, and then there is no mode to restore.
    // Example: the entry was 100644 and the working file is 100755; staging a hunk makes the entry
    // 100755, which differs from the saved 100644 and is set back.
    if (found == nullptr || !is_file_mode(found->mode) || found->mode == *mode) return {};
    // The index owns the found entry and hands it out as const, so a copy is changed. It keeps the
    // blob id just applied; the mode alone differs.
    git_index_entry entry = *found;
    entry.mode = *mode;
    if (int rc = git_index_add(index.get(), &entry); rc < 0) return unexpected(git_failure(rc));
    return write_index(index.get());
}

}  // namespace

OpResult apply_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk_index, bool unstage,
                    const FileDiff& seen) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();

    if (!unstage) {
        // An untracked file has no index entry that a hunk could be applied to, so it is added
        // whole. If the status cannot be read, control falls through to the diff below.
        unsigned int flags = 0;
        if (git_status_file(&flags, r, path.c_str()) == 0 && (flags & GIT_STATUS_WT_NEW) &&
            !(flags & GIT_STATUS_INDEX_NEW)) {
            GitPtr<git_index> index;
            if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
            if (int rc = git_index_add_bypath(index.get(), path.c_str()); rc < 0) {
                return unexpected(git_failure("git add " + path, rc));
            }
            return write_index(index.get());
        }
    }

    OnePath spec(path);
    GitPtr<git_diff> shown;  // the diff as the snapshot showed it
    GitPtr<git_diff> to_apply;
    if (!unstage) {
        git_diff_options options = one_file_options(spec, GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS);
        if (int rc = git_diff_index_to_workdir(out_ptr(shown), r, nullptr, &options); rc < 0) {
            return unexpected(git_failure("diff index..workdir for stage", rc));
        }
    } else {
        // libgit2 would undo a staged rename whole along with any of its
        // hunks: the hunk's lines leave the renamed file's content instead.
        if (staged_rename_source(r, path)) {
            std::vector<std::size_t> changes;
            if (hunk_index < seen.hunks.size()) {
                const DiffHunk& hunk = seen.hunks[hunk_index];
                for (std::size_t i = hunk.start; i < hunk.end && i < seen.lines.size(); ++i) {
                    const LineKind kind = seen.lines[i].kind;
                    if (kind == LineKind::Added || kind == LineKind::Removed) changes.push_back(i);
                }
            }
            if (changes.empty()) return unexpected(plain_error(hunk_not_found(hunk_index, path)));
            // apply_lines sends a fully chosen added or deleted file back to apply_hunk, but not
            // when unstaging a path with a staged rename source. That exception matches the test
            // above and keeps the two functions from calling each other without end.
            return apply_lines(repo_path, path, hunk_index, changes, LineAction::Unstage, seen);
        }
        GitPtr<git_tree> tree = head_tree(r);
        git_diff_options options = one_file_options(spec, 0);
        if (int rc = git_diff_tree_to_index(out_ptr(shown), r, tree.get(), nullptr, &options); rc < 0) {
            return unexpected(git_failure("diff HEAD..index for unstage", rc));
        }
        // The forward diff has the orientation the user saw and serves the checks; the reversed
        // one leads from the index back to HEAD, so applying its hunk to the index undoes the
        // change. hunk_index is used on both, which relies on them listing the hunks in the same
        // order.
        options.flags |= GIT_DIFF_REVERSE;
        if (int rc = git_diff_tree_to_index(out_ptr(to_apply), r, tree.get(), nullptr, &options); rc < 0) {
            return unexpected(git_failure("diff HEAD..index for unstage", rc));
        }
    }
    if (auto refused = type_change_refusal(shown.get(), path, unstage ? "unstage a hunk of" : "stage a hunk of")) {
        return unexpected(std::move(*refused));
    }
    if (auto refused = check_seen_hunk(shown.get(), path, hunk_index, seen)) return unexpected(std::move(*refused));

    const std::string failure =
        "git apply " + std::string(unstage ? "(reverse)" : "") + " hunk " + std::to_string(hunk_index) + " of " + path;
    // Must be read before the apply, which can overwrite the mode in the entry.
    const auto mode = index_file_mode(r, path);
    if (auto applied = apply_one_hunk(r, unstage ? to_apply.get() : shown.get(), path, hunk_index,
                                      GIT_APPLY_LOCATION_INDEX, failure);
        !applied) {
        return applied;
    }
    return restore_index_mode(r, path, mode);
}

OpResult discard_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk_index,
                      const FileDiff& seen) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();

    // The hunk is written into the working file: never through a link.
    {
        // This index is needed for the two refusals alone and is released at the end of the block,
        // before the diffs are made.
        GitPtr<git_index> index;
        if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
        if (has_conflict(index.get(), path)) {
            return unexpected(plain_error("cannot discard a hunk of " + path + ": it has merge conflicts"));
        }
        if (auto refused = link_refusal(r, index.get(), path, "discard a hunk of")) {
            return unexpected(std::move(*refused));
        }
    }
    OnePath spec(path);
    git_diff_options options = one_file_options(spec, 0);
    GitPtr<git_diff> shown;
    if (int rc = git_diff_index_to_workdir(out_ptr(shown), r, nullptr, &options); rc < 0) {
        return unexpected(git_failure("diff index..workdir for discard", rc));
    }
    // The same options are reused with the sides swapped: this diff leads from the working file to
    // the index, so applying one of its hunks to the working directory takes that change out of
    // the file.
    options.flags |= GIT_DIFF_REVERSE;
    GitPtr<git_diff> reversed;
    if (int rc = git_diff_index_to_workdir(out_ptr(reversed), r, nullptr, &options); rc < 0) {
        return unexpected(git_failure("diff index..workdir for discard", rc));
    }
    if (auto refused = type_change_refusal(shown.get(), path, "discard a hunk of")) {
        return unexpected(std::move(*refused));
    }
    if (auto refused = check_seen_hunk(shown.get(), path, hunk_index, seen)) return unexpected(std::move(*refused));

    // The file is written anew with the index's mode; a mode change of its own stays.
    struct stat before {};
    // lstat looks at the path itself and does not follow a link. For a file deleted from the
    // working directory, regular is false, and the file that the apply brings back keeps the mode
    // it was created with.
    auto file = workdir_file(r, path);
    const bool regular = file && ::lstat(file->c_str(), &before) == 0 && S_ISREG(before.st_mode);
    if (auto applied = apply_one_hunk(r, reversed.get(), path, hunk_index, GIT_APPLY_LOCATION_WORKDIR,
                                      "git discard hunk " + std::to_string(hunk_index) + " of " + path);
        !applied) {
        return applied;
    }
    // The mask 07777 keeps the permission bits and drops the file type. A file at 0755 whose index
    // entry is 100644 may come back as 0644; the bits then differ and 0755 is set again.
    struct stat after {};
    if (regular && ::lstat(file->c_str(), &after) == 0 && S_ISREG(after.st_mode) &&
        (after.st_mode & 07777) != (before.st_mode & 07777)) {
        ::chmod(file->c_str(), before.st_mode & 07777);
    }
    return {};
}

}  // namespace git_client
