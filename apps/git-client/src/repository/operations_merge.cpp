// Leaving a merge: aborting it, and telling whether a conflicted file still
// holds its markers.
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"
#include "repository/repo_paths.hpp"
#include "repository/repo_state.hpp"
#include "repository/worktree_guard.hpp"

namespace git_client {
namespace {

// Undoes a merge in progress and answers questions about its conflicts. Aborting gathers the paths
// whose index entry differs from HEAD, refuses if one of them has unstaged edits, forces those
// files back to HEAD's content, then settles the index path by path and writes it once. The files
// that mark the merge go last, and the autostash is settled after all that has succeeded.
// Submodule paths take their own way through these steps, so that their folders are not touched.
// Conflicts are counted from the index, while markers are looked for in the working file's text.
OpResult abort_merge_files(const std::string& repo_path);

// Paths whose index entry differs from HEAD: what the merge staged or left conflicted.
Expected<std::set<std::string>, OperationError> merge_touched_paths(git_repository* repo, git_tree* head,
                                                                   git_index* index) {
    std::set<std::string> paths;
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    GitPtr<git_diff> diff;
    if (int rc = git_diff_tree_to_index(out_ptr(diff), repo, head, index, &options); rc < 0) {
        return unexpected(git_failure("diff HEAD..index for merge abort", rc));
    }
    for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        // Both names go in, and the set removes the repeats. No rename detection is run on this
        // diff, so if the merge renamed a.txt to b.txt there are two deltas: a.txt is later
        // restored from HEAD and b.txt removed.
        if (delta->old_file.path != nullptr) paths.insert(delta->old_file.path);
        if (delta->new_file.path != nullptr) paths.insert(delta->new_file.path);
    }
    return paths;
}

// A submodule on either side of the merge: its folder is a repository of its
// own, which git leaves as it is; libgit2's forced checkout of a conflicted
// one empties that folder.
bool is_gitlink(git_index* index, git_tree* head, const std::string& path) {
    // Stage 0 is the settled entry; 1, 2 and 3 are the ancestor, our side and their side of a
    // conflict. A conflicted path has no stage 0, so looking there alone would miss it.
    for (int stage = 0; stage <= 3; ++stage) {
        const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), stage);
        if (entry != nullptr && entry->mode == GIT_FILEMODE_COMMIT) return true;
    }
    // Catches a submodule that the merge removed from the index but that HEAD still records.
    auto in_head = tree_entry_at(head, path);
    return in_head && *in_head && git_tree_entry_filemode(in_head->get()) == GIT_FILEMODE_COMMIT;
}

// A conflicted file is excluded because the merge itself wrote its working content; counting that
// as an edit would block the abort of every merge with such a conflict.
bool unstaged_change(git_repository* repo, const std::string& path) {
    unsigned int flags = 0;
    if (git_status_file(&flags, repo, path.c_str()) < 0) return false;
    return (flags & GIT_STATUS_CONFLICTED) == 0 &&
           (flags & (GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE)) != 0;
}

}  // namespace

// The autostash is settled only after the files and index are back at HEAD; a failed abort returns
// first and leaves it alone. When notes is null the autostash is settled all the same and its note
// is dropped.
OpResult abort_merge(const std::string& repo_path, AfterNotes* notes) {
    if (auto aborted = abort_merge_files(repo_path); !aborted) return aborted;
    if (auto note = settle_merge_autostash(repo_path, true); note && notes) notes->push_back(std::move(*note));
    return {};
}

namespace {

OpResult abort_merge_files(const std::string& repo_path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    if (git_repository_state(r) != GIT_REPOSITORY_STATE_MERGE) return unexpected(plain_error("no merge to abort"));
    // The files are restored before the index.
    if (auto refused = index_lock_refusal(r, "abort the merge")) return unexpected(std::move(*refused));

    GitPtr<git_commit> head = head_commit(r);
    if (!head) return unexpected(plain_error("cannot abort the merge: HEAD cannot be read"));
    GitPtr<git_tree> tree;
    if (int rc = git_commit_tree(out_ptr(tree), head.get()); rc < 0) return unexpected(git_failure(rc));
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
    auto touched = merge_touched_paths(r, tree.get(), index.get());
    if (!touched) return unexpected(touched.error());

    // A merged file edited again after the merge would lose that edit: git
    // refuses there too.
    for (const std::string& path : *touched) {
        // This loop covers all touched paths before the first file is changed, so a refusal leaves
        // the merge as it was. Submodules are exempt because their folders are not written to.
        if (!is_gitlink(index.get(), tree.get(), path) && unstaged_change(r, path)) {
            return unexpected(plain_error("cannot abort the merge: " + path + " has changes that are not staged"));
        }
    }
    // When the merge left the index equal to HEAD there is nothing to restore, and removing the
    // merge's state files below is enough.
    if (!touched->empty()) {
        std::vector<std::string> literal;
        // Remembered now because the answer can change: the loop below removes a path's conflict
        // entries, which is_gitlink looks at, before it asks whether the path is a submodule.
        std::set<std::string> gitlinks;
        for (const std::string& path : *touched) {
            if (is_gitlink(index.get(), tree.get(), path)) {
                gitlinks.insert(path);
                continue;
            }
            std::string escaped;
            for (char c : path) {
                // These characters have a meaning in path patterns, and a file name may contain
                // them: a[1]*.txt becomes a\[1]\*.txt.
                if (c == '*' || c == '?' || c == '[' || c == '\\') escaped.push_back('\\');
                escaped.push_back(c);
            }
            literal.push_back(std::move(escaped));
            if (auto removed = unlink_on_the_way(r, path); !removed) return removed;
        }
        // The pointers lead into the strings of literal, so they are taken once that vector is
        // complete; adding to it later could move the strings and leave the pointers dangling.
        std::vector<char*> raw;
        for (auto& p : literal) raw.push_back(p.data());
        // libgit2 reads an empty path list as no restriction. If submodules were all that the
        // merge touched, a forced checkout without this test would overwrite the whole working
        // directory.
        if (!raw.empty()) {
            git_checkout_options options;
            git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
            options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
            options.paths = git_strarray{raw.data(), raw.size()};
            CheckoutGuard guard(r);
            guard.guard(options);
            if (int rc = git_checkout_tree(r, reinterpret_cast<git_object*>(head.get()), &options); rc < 0) {
                return unexpected(guard.failure("git merge --abort", rc));
            }
        }
        // The checkout wrote the entries it touched; conflicts and entries the
        // merge added are settled here against HEAD.
        if (int rc = git_index_read(index.get(), 1); rc < 0) return unexpected(git_failure(rc));
        for (const std::string& path : *touched) {
            auto found = tree_entry_at(tree.get(), path);
            TreeEntryPtr entry = found ? std::move(*found) : TreeEntryPtr();
            // A folder in HEAD where the merge put a file: the folder's files
            // are restored by their own names.
            if (entry && git_tree_entry_type(entry.get()) == GIT_OBJECT_TREE) entry.reset();
            // A path now takes one of four courses. A submodule is recorded again as in HEAD, or
            // dropped from the index if HEAD lacks it; a file is compared with HEAD's blob, or
            // removed from disk and index if HEAD lacks it.
            const bool in_head = entry != nullptr;
            // Conflict entries sit beside the settled one, so restoring stage 0 alone could leave
            // the path marked as conflicted.
            if (has_conflict(index.get(), path)) git_index_conflict_remove(index.get(), path.c_str());
            if (gitlinks.count(path) != 0) {
                // Only the recorded commit goes back; the submodule's folder stays as it is.
                if (!in_head) {
                    git_index_remove_bypath(index.get(), path.c_str());
                    continue;
                }
                // The entry is built from HEAD's tree because git_index_add_bypath would record
                // the commit now checked out in the submodule's folder, which may be another one.
                git_index_entry link{};
                link.mode = static_cast<std::uint32_t>(git_tree_entry_filemode(entry.get()));
                link.id = *git_tree_entry_id(entry.get());
                link.path = path.c_str();
                if (int rc = git_index_add(index.get(), &link); rc < 0) {
                    return unexpected(git_failure("git merge --abort " + path, rc));
                }
                continue;
            }
            if (!in_head) {
                // A file the merge brought in leaves with it, as its content is the merge's.
                if (auto file = workdir_file(r, path)) {
                    std::error_code ec;
                    // symlink_status judges a link by itself, so the link is removed and not its
                    // target. A directory is left in place: it may be the folder HEAD has where
                    // the merge had put a file, and remove would delete it if empty.
                    if (std::filesystem::symlink_status(*file, ec).type() != std::filesystem::file_type::directory) {
                        std::filesystem::remove(*file, ec);
                    }
                }
                git_index_remove_bypath(index.get(), path.c_str());
                continue;
            }
            const git_index_entry* staged = git_index_get_bypath(index.get(), path.c_str(), 0);
            // An entry that already holds HEAD's blob is kept. Otherwise, as when a conflict left
            // no stage 0, the entry is made from the working file, which the checkout above has
            // restored by now.
            if (staged == nullptr || !git_oid_equal(&staged->id, git_tree_entry_id(entry.get()))) {
                if (int rc = git_index_add_bypath(index.get(), path.c_str()); rc < 0) {
                    return unexpected(git_failure("git merge --abort " + path, rc));
                }
            }
        }
        // Written before the state files go: if this fails, MERGE_HEAD is still there, the
        // repository still counts as merging, and the abort can be run again.
        if (auto written = write_index(index.get()); !written) return written;
    }
    // Some of these files may not exist, depending on the merge, so a failed removal is ignored.
    // MERGE_HEAD is the one that makes the repository count as merging.
    for (const char* name : {"MERGE_HEAD", "MERGE_MODE", "MERGE_MSG", "AUTO_MERGE"}) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(git_repository_path(r)) / name, ec);
    }
    return {};
}

}  // namespace

// The count comes from the index, so editing the markers out of a file does not lower it until the
// path is also resolved there.
Expected<std::size_t, OperationError> count_conflicts(const std::string& repo_path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));
    return conflicted_paths(index.get());
}

// Reports true once an opening, a middle and a closing marker have been met in that order. A file
// that cannot be opened, such as a deleted one, holds no markers and gives false.
Expected<bool, OperationError> holds_conflict_markers(const std::string& repo_path, const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    auto file = workdir_file(repo->get(), path);
    if (!file) return unexpected(plain_error("git add " + path));
    std::ifstream in(*file, std::ios::binary);
    if (!in) return false;
    // The flags make the order count: a row of seven equals signs under a heading, with no opening
    // marker before it, leaves middle false, and a closing marker after it is then ignored too.
    bool open = false, middle = false;
    for (std::string line; std::getline(in, line);) {
        const std::string_view l(line);
        // The marker must be followed by a space or end the line, so a longer run such as eight
        // signs does not match. getline leaves the carriage return of a CRLF file on the line,
        // which is why the middle marker is also compared with one.
        if (l.starts_with("<<<<<<< ") || l == "<<<<<<<") open = true;
        else if (open && (l == "=======" || l == "=======\r")) middle = true;
        else if (middle && (l.starts_with(">>>>>>> ") || l == ">>>>>>>")) return true;
    }
    return false;
}

}  // namespace git_client
