// Staging, unstaging and discarding whole files.
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"
#include "repository/rename_source.hpp"
#include "repository/repo_paths.hpp"
#include "repository/repo_state.hpp"
#include "repository/skip_worktree.hpp"
#include "repository/worktree_guard.hpp"

namespace git_client {
namespace {
OpResult restore_from_index(git_repository* repo, const std::string& path);

// A folder standing where a tracked file was (not a submodule's) is removed
// whole by the restore, with every file in it: git tracks none of them, so
// they are refused, named, unless the folder holds only empty folders.
std::optional<OperationError> folder_in_the_way(git_index* index, git_repository* repo, const std::string& path) {
    const git_index_entry* tracked = git_index_get_bypath(index, path.c_str(), 0);
    if (tracked == nullptr || tracked->mode == GIT_FILEMODE_COMMIT) return std::nullopt;
    const std::optional<std::string> held = files_in_folder(repo, path);
    if (!held) return plain_error("cannot discard " + path + ": the folder in its place cannot be read");
    if (held->empty()) return std::nullopt;
    return plain_error("cannot discard " + path + ": a folder stands in its place, holding untracked files: " + *held);
}

// Sets the index entry of `path` to its state in `head` (absent when `head` is
// null or lacks it). Answers whether the entry changed, or libgit2's code.
Expected<bool, int> reset_entry_to_head(git_index* index, git_tree* head, const std::string& path) {
    TreeEntryPtr in_head;
    if (head != nullptr) {
        auto found = tree_entry_at(head, path);
        if (!found) return unexpected(found.error());
        in_head = std::move(*found);
        // A tree there means HEAD has a directory, not this entry; a commit is
        // a submodule's gitlink, set back like a file.
        if (in_head && git_tree_entry_type(in_head.get()) == GIT_OBJECT_TREE) in_head.reset();
    }
    const git_index_entry* staged = git_index_get_bypath(index, path.c_str(), 0);
    if (!in_head) {
        if (staged == nullptr) return false;
        if (int rc = git_index_remove_bypath(index, path.c_str()); rc < 0) return unexpected(rc);
        return true;
    }
    const auto mode = static_cast<std::uint32_t>(git_tree_entry_filemode(in_head.get()));
    if (staged != nullptr && staged->mode == mode && git_oid_equal(&staged->id, git_tree_entry_id(in_head.get()))) {
        return false;
    }
    git_index_entry entry{};
    entry.mode = mode;
    entry.id = *git_tree_entry_id(in_head.get());
    entry.path = path.c_str();
    if (int rc = git_index_add(index, &entry); rc < 0) return unexpected(rc);
    return true;
}
}  // namespace

OpResult stage_file(const std::string& repo_path, const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    if (!is_safe_repo_path(path)) return unexpected(plain_error("git add " + path));
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));

    bool present = false;
    if (git_repository_workdir(repo->get()) != nullptr) {
        auto file = workdir_file(repo->get(), path);
        if (!file) return unexpected(plain_error("git add " + path));
        // A dangling symbolic link is still a file to stage, not a deletion.
        present = entry_exists(*file);
        // A folder standing where a tracked file was (not a submodule's) is
        // that file's deletion; the files in it are listed by their own names.
        const git_index_entry* tracked = git_index_get_bypath(index.get(), path.c_str(), 0);
        std::error_code ec;
        if (present && tracked != nullptr && tracked->mode != GIT_FILEMODE_COMMIT &&
            std::filesystem::symlink_status(*file, ec).type() == std::filesystem::file_type::directory) {
            present = false;
        }
    }
    if (present) {
        if (int rc = git_index_add_bypath(index.get(), path.c_str()); rc < 0) {
            return unexpected(git_failure("git add " + path, rc));
        }
        // libgit2 adds a submodule's commit beside its conflict stages; git's add resolves them.
        if (has_conflict(index.get(), path)) {
            if (int rc = git_index_conflict_remove(index.get(), path.c_str()); rc < 0) {
                return unexpected(git_failure("git add " + path, rc));
            }
        }
    } else if (int rc = git_index_remove_bypath(index.get(), path.c_str()); rc < 0) {
        return unexpected(git_failure("git add (deletion) " + path, rc));
    }
    return write_index(index.get());
}

OpResult unstage_file(const std::string& repo_path, const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
    GitPtr<git_tree> tree;
    if (auto commit = head_commit(r)) {
        if (int rc = git_commit_tree(out_ptr(tree), commit.get()); rc < 0) return unexpected(git_failure(rc));
    }
    // Unstaging the new side of a rename also brings back the old path.
    std::vector<std::string> paths{path};
    if (tree) {
        if (auto source = staged_rename_source(r, path)) paths.push_back(*source);
    }
    // Each entry is set by its exact name, never matched as a pattern, so a
    // name the index does not hold is reported instead of passing silently.
    bool changed = false;
    for (const std::string& p : paths) {
        auto moved = reset_entry_to_head(index.get(), tree.get(), p);
        if (!moved) return unexpected(git_failure("git reset HEAD -- " + path, moved.error()));
        changed = changed || *moved;
    }
    if (!changed) return unexpected(plain_error("nothing staged at " + path));
    return write_index(index.get());
}

OpResult stage_all(const std::string& repo_path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));
    std::string all = "*";
    OnePath spec(all);
    // A positive answer skips the path. Entries git leaves alone stay as they
    // are (a sparse checkout's files outside its patterns are absent, not
    // deleted). A repository nested in the working tree ("dir/", listed
    // untracked) stays untracked: libgit2 refuses to add it, failing the
    // whole call.
    const SkipWorktree skip_worktree(repo->get());
    const auto skip = [](const char* path, const char*, void* payload) -> int {
        const std::string_view name(path);
        if (!name.empty() && name.back() == '/') return 1;
        return static_cast<const SkipWorktree*>(payload)->hides(path) ? 1 : 0;
    };
    // A conflicted submodule is a folder to libgit2's add-all, which would
    // stage its deletion: it is resolved first with the commit checked out
    // in it, as `git add -A` records it.
    if (git_index_has_conflicts(index.get()) && git_repository_workdir(repo->get()) != nullptr) {
        std::vector<std::string> submodules;
        for (std::size_t i = 0; i < git_index_entrycount(index.get()); ++i) {
            const git_index_entry* entry = git_index_get_byindex(index.get(), i);
            if (entry == nullptr || git_index_entry_stage(entry) == 0) continue;
            const std::string path = entry->path;
            if (!submodules.empty() && submodules.back() == path) continue;
            auto folder = workdir_file(repo->get(), path);
            std::error_code ec;
            if (folder && std::filesystem::symlink_status(*folder, ec).type() == std::filesystem::file_type::directory &&
                std::filesystem::exists(*folder / ".git", ec)) {
                submodules.push_back(path);
            }
        }
        for (const std::string& path : submodules) {
            if (int rc = git_index_add_bypath(index.get(), path.c_str()); rc < 0) {
                return unexpected(git_failure("git add " + path, rc));
            }
            if (!has_conflict(index.get(), path)) continue;
            if (int rc = git_index_conflict_remove(index.get(), path.c_str()); rc < 0) {
                return unexpected(git_failure("git add " + path, rc));
            }
        }
    }
    // One pass over the working tree: libgit2's add-all also removes the
    // entries of deleted files, so a second pass (update-all) only repeats
    // the scan and the attribute lookups of every file.
    if (int rc = git_index_add_all(index.get(), spec.get(), GIT_INDEX_ADD_DEFAULT, skip,
                                   const_cast<SkipWorktree*>(&skip_worktree));
        rc < 0) {
        return unexpected(git_failure(rc));
    }
    return write_index(index.get());
}

OpResult unstage_all(const std::string& repo_path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    {
        // A reset would drop the conflict stages, and with them the merge's record of what conflicted.
        GitPtr<git_index> index;
        if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));
        if (const std::size_t conflicts = conflicted_paths(index.get()); conflicts > 0) {
            return unexpected(plain_error("cannot unstage all: " + std::to_string(conflicts) + " conflicted file" +
                                          (conflicts == 1 ? "" : "s") +
                                          "; stage their resolutions or abort the merge"));
        }
    }
    if (auto commit = head_commit(repo->get())) {
        // The index alone is set back: libgit2's mixed reset also deletes the
        // state of a rebase, a bisection or a cherry-pick sequence in progress,
        // which `git reset` keeps.
        GitPtr<git_tree> tree;
        if (int rc = git_commit_tree(out_ptr(tree), commit.get()); rc < 0) {
            return unexpected(git_failure("git reset HEAD", rc));
        }
        GitPtr<git_index> index;
        if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));
        if (int rc = git_index_read_tree(index.get(), tree.get()); rc < 0) {
            return unexpected(git_failure("git reset HEAD", rc));
        }
        if (auto written = write_index(index.get()); !written) return written;
        remove_concluded_state(repo->get());
        // As git reset does, what a dropped merge stashed away goes to the stash list.
        settle_merge_autostash(repo_path, false);
        return {};
    }
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));
    if (int rc = git_index_clear(index.get()); rc < 0) return unexpected(git_failure(rc));
    return write_index(index.get());
}

OpResult discard_file(const std::string& repo_path, const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    // Nothing outside the working tree is ever restored or deleted.
    if (!is_safe_repo_path(path) || git_repository_workdir(r) == nullptr) {
        return unexpected(plain_error("git restore " + path));
    }
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
    if (has_conflict(index.get(), path)) {
        return unexpected(plain_error("cannot discard " + path + ": it has merge conflicts"));
    }

    // The index decides what the path is: the status of a path that is both
    // untracked (a link) and a directory of tracked files is ambiguous.
    if (git_index_get_bypath(index.get(), path.c_str(), 0) == nullptr) {
        if (auto link = linked_directory(r, path)) {
            return unexpected(plain_error("cannot discard " + path + ": " + *link + " is a symbolic link"));
        }
        const std::filesystem::path file = std::filesystem::path(git_repository_workdir(r)) / path;
        if (!entry_exists(file)) return unexpected(plain_error("nothing to discard at " + path));
        std::error_code ec;
        // A symbolic link is removed itself, never what it points to.
        if (!std::filesystem::remove(file, ec) || ec) {
            return unexpected(OperationError{"remove untracked " + path,
                                             GitErrorCause{0, -1, ec ? ec.message() : "not removed"}});
        }
        return {};
    }
    if (auto refused = folder_in_the_way(index.get(), r, path)) return unexpected(std::move(*refused));
    // The checkout restores the file before it writes the index.
    if (auto refused = index_lock_refusal(r, "discard " + path)) return unexpected(std::move(*refused));
    // An intent-to-add entry stays one (`restore_from_index` leaves the index alone then).
    return restore_from_index(r, path);
}

namespace {
OpResult restore_from_index(git_repository* repo, const std::string& path) {
    // Links standing where the file or its directories belong are replaced,
    // as `git checkout --` does; the checkout would otherwise write through them.
    if (auto removed = unlink_on_the_way(repo, path); !removed) return removed;
    git_checkout_options options;
    git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
    // The path is a name, not a pattern: "*.c" must not restore every C file.
    options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo); rc < 0) return unexpected(git_failure(rc));
    // An intent-to-add entry (`git add -N`) stays one, as git restore leaves
    // it: libgit2 would write it back as a staged empty file.
    const git_index_entry* entry = git_index_get_bypath(index.get(), path.c_str(), 0);
    if (entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0) {
        options.checkout_strategy |= GIT_CHECKOUT_DONT_UPDATE_INDEX;
    }
    // What the working tree is compared with is the index itself, not HEAD:
    // against HEAD, a missing file whose kind the index changed (a file staged
    // as a symbolic link) was left missing.
    options.baseline_index = index.get();
    // libgit2 starts its walk at the paths' common prefix with backslashes
    // taken as escapes, so "a\b.txt" would be looked for from "ab.txt" and
    // never found. A second name that shares no first byte with it (no
    // repository path starts with "/") leaves the walk unbounded while the
    // exact names still select only the one file.
    std::string path_copy = path;
    std::string no_prefix = "/";
    std::vector<char*> names{path_copy.data()};
    if (path.find('\\') != std::string::npos) names.push_back(no_prefix.data());
    options.paths = git_strarray{names.data(), names.size()};
    CheckoutGuard guard(repo);
    guard.guard(options);
    if (int rc = git_checkout_index(repo, nullptr, &options); rc < 0) {
        return unexpected(guard.failure("git restore " + path, rc));
    }
    // A path the checkout did not match leaves the change in place: say so.
    unsigned int flags = 0;
    if (git_status_file(&flags, repo, path.c_str()) == 0 &&
        (flags & (GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE)) != 0) {
        return unexpected(plain_error("git restore " + path + " left the file changed"));
    }
    return {};
}

}  // namespace

}  // namespace git_client
