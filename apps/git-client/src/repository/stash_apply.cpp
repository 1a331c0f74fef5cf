// Applying a stash the way `git stash apply` does: the stash's changes (its
// base against its working tree) are merged three ways into the current index,
// the result is written to the working tree, and the index keeps what was
// staged, plus the files the stash adds. Staged changes and untracked files
// elsewhere are no obstacle; only local changes on a path the stash changes
// (or a file standing where it adds one) stop it, before anything is written.
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <string>
#include <vector>

#include "repository/in_progress_gate.hpp"
#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"
#include "repository/repo_paths.hpp"
#include "repository/skip_worktree.hpp"
#include "repository/stash_and_branch_checks.hpp"
#include "repository/worktree_guard.hpp"

namespace git_client {
namespace {

std::string stash_name(std::size_t index) { return "stash@{" + std::to_string(index) + "}"; }

// At most this many files are named in one message.
constexpr std::size_t kNamedFiles = 5;

std::string name_files(const std::vector<std::string>& files) {
    std::string text;
    for (std::size_t i = 0; i < files.size() && i < kNamedFiles; ++i) {
        if (i > 0) text += ", ";
        text += files[i];
    }
    if (files.size() > kNamedFiles) text += " and " + std::to_string(files.size() - kNamedFiles) + " more";
    return text;
}

struct FoundStash {
    std::size_t wanted = 0;
    std::size_t seen = 0;
    std::optional<git_oid> id;
};

int find_stash(std::size_t, const char*, const git_oid* id, void* payload) {
    auto* found = static_cast<FoundStash*>(payload);
    if (found->seen++ == found->wanted) {
        found->id = *id;
        return 1;  // stops the walk
    }
    return 0;
}

Expected<GitPtr<git_tree>, OperationError> parent_tree(git_commit* commit, unsigned int n) {
    GitPtr<git_commit> parent;
    if (int rc = git_commit_parent(out_ptr(parent), commit, n); rc < 0) return unexpected(git_failure(rc));
    GitPtr<git_tree> tree;
    if (int rc = git_commit_tree(out_ptr(tree), parent.get()); rc < 0) return unexpected(git_failure(rc));
    return tree;
}

// Every path in the index, any stage.
std::set<std::string> index_paths(git_index* index) {
    std::set<std::string> paths;
    for (std::size_t i = 0; i < git_index_entrycount(index); ++i) paths.insert(git_index_get_byindex(index, i)->path);
    return paths;
}

// Paths whose merged entry differs from the current index's tree: the ones
// the apply writes or removes (conflicted paths included).
std::vector<std::string> changed_paths(git_index* current, git_index* merged) {
    std::set<std::string> paths = index_paths(current);
    const std::set<std::string> more = index_paths(merged);
    paths.insert(more.begin(), more.end());
    std::vector<std::string> changed;
    for (const std::string& p : paths) {
        const git_index_entry* before = git_index_get_bypath(current, p.c_str(), 0);
        const git_index_entry* after = git_index_get_bypath(merged, p.c_str(), 0);
        const bool same = before != nullptr && after != nullptr && before->mode == after->mode &&
                          git_oid_equal(&before->id, &after->id);
        if (!same) changed.push_back(p);
    }
    return changed;
}

// Whether the working file at `path` holds something the index does not: a
// local change, or an untracked or ignored file. An unreadable state counts
// as in the way.
bool local_work_at(git_repository* repo, const std::string& path) {
    unsigned int flags = 0;
    const int rc = git_status_file(&flags, repo, path.c_str());
    if (rc == GIT_ENOTFOUND) return false;
    if (rc < 0) return true;
    constexpr unsigned int kLocal = GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE |
                                    GIT_STATUS_WT_NEW | GIT_STATUS_IGNORED | GIT_STATUS_CONFLICTED;
    return (flags & kLocal) != 0;
}

// Replaces the index's entries of `path` (any stage) with the merged ones.
OpResult take_merged_entry(git_index* index, git_index* merged, const std::string& path) {
    if (git_index_get_bypath(index, path.c_str(), 0) != nullptr) {
        if (int rc = git_index_remove_bypath(index, path.c_str()); rc < 0) return unexpected(git_failure(rc));
    }
    if (const git_index_entry* entry = git_index_get_bypath(merged, path.c_str(), 0)) {
        if (int rc = git_index_add(index, entry); rc < 0) return unexpected(git_failure(rc));
        return {};
    }
    const git_index_entry* ancestor = nullptr;
    const git_index_entry* ours = nullptr;
    const git_index_entry* theirs = nullptr;
    if (git_index_conflict_get(&ancestor, &ours, &theirs, merged, path.c_str()) == 0) {
        if (int rc = git_index_conflict_add(index, ancestor, ours, theirs); rc < 0) {
            return unexpected(git_failure(rc));
        }
    }
    return {};
}

// The first leading folder of `path` that stands in the working tree as
// something other than a folder.
std::optional<std::string> file_on_the_way(git_repository* repo, const std::string& path) {
    const std::filesystem::path workdir(git_repository_workdir(repo));
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(workdir / path.substr(0, slash), ec).type();
        if (type == std::filesystem::file_type::not_found) return std::nullopt;
        if (type != std::filesystem::file_type::directory) return path.substr(0, slash);
    }
    return std::nullopt;
}

int collect_blob_path(const char* root, const git_tree_entry* entry, void* payload) {
    if (git_tree_entry_type(entry) == GIT_OBJECT_BLOB) {
        static_cast<std::vector<std::string>*>(payload)->push_back(std::string(root) + git_tree_entry_name(entry));
    }
    return 0;
}

// Writes the stash's untracked files, which git restores without staging them.
OpResult restore_untracked(git_repository* repo, git_tree* untracked, std::vector<std::string>& paths,
                           const std::string& what) {
    GitPtr<git_index> nothing;
    if (int rc = git_index_new(out_ptr(nothing)); rc < 0) return unexpected(git_failure(rc));
    std::vector<char*> raw;
    for (std::string& p : paths) raw.push_back(p.data());
    git_checkout_options options;
    git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
    options.checkout_strategy =
        GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_UPDATE_INDEX | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
    options.baseline_index = nothing.get();
    options.paths = git_strarray{raw.data(), raw.size()};
    CheckoutGuard guard(repo);
    guard.guard(options);
    if (int rc = git_checkout_tree(repo, reinterpret_cast<git_object*>(untracked), &options); rc < 0) {
        return unexpected(guard.failure(what + " (untracked files)", rc));
    }
    return {};
}

// Applies the stash; `conflicted` receives the paths left with conflicts.
OpResult apply(git_repository* r, std::size_t stash_index, std::vector<std::string>& conflicted) {
    const std::string what = "cannot apply " + stash_name(stash_index);
    if (git_repository_workdir(r) == nullptr) return unexpected(plain_error(what + ": the repository is bare"));
    if (auto refusal = refusal_while_in_progress(r, GatedOperation::ApplyStash)) {
        return unexpected(plain_error(*refusal));
    }
    // The files are written before the index.
    if (auto refused = index_lock_refusal(r, "apply " + stash_name(stash_index))) {
        return unexpected(std::move(*refused));
    }
    FoundStash found;
    found.wanted = stash_index;
    if (int rc = git_stash_foreach(r, &find_stash, &found); rc < 0 && rc != 1 && rc != GIT_EUSER) {
        return unexpected(git_failure("list stashes", rc));
    }
    if (!found.id) {
        return unexpected(plain_error("git stash apply " + stash_name(stash_index) + ": no stashed state at position " +
                                      std::to_string(stash_index)));
    }

    GitPtr<git_commit> stash;
    if (int rc = git_commit_lookup(out_ptr(stash), r, &*found.id); rc < 0) return unexpected(git_failure(rc));
    GitPtr<git_tree> stashed;
    if (int rc = git_commit_tree(out_ptr(stashed), stash.get()); rc < 0) return unexpected(git_failure(rc));
    auto base = parent_tree(stash.get(), 0);
    if (!base) return unexpected(base.error());
    GitPtr<git_tree> untracked;
    if (git_commit_parentcount(stash.get()) >= 3) {
        auto tree = parent_tree(stash.get(), 2);
        if (!tree) return unexpected(tree.error());
        untracked = std::move(*tree);
    }

    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
    if (int rc = git_index_read(index.get(), 0); rc < 0) return unexpected(git_failure(rc));
    if (git_index_has_conflicts(index.get())) {
        std::vector<std::string> conflicted_now;
        for (const std::string& p : index_paths(index.get())) {
            if (has_conflict(index.get(), p)) conflicted_now.push_back(p);
        }
        return unexpected(plain_error(what + ": conflicted files " + name_files(conflicted_now) +
                                      "; resolve them first"));
    }
    auto written_tree = write_index_tree(r, index.get());
    if (!written_tree) {
        return unexpected(git_failure(what + ": the index cannot be written as a tree", written_tree.error()));
    }
    const git_oid current_id = *written_tree;
    GitPtr<git_tree> current;
    if (int rc = git_tree_lookup(out_ptr(current), r, &current_id); rc < 0) return unexpected(git_failure(rc));

    git_merge_options merge_options;
    git_merge_options_init(&merge_options, GIT_MERGE_OPTIONS_VERSION);
    GitPtr<git_index> merged;
    if (int rc = git_merge_trees(out_ptr(merged), r, base->get(), current.get(), stashed.get(), &merge_options);
        rc < 0) {
        return unexpected(git_failure(what, rc));
    }

    // Nothing is written while anything is in the way.
    const std::vector<std::string> changed = changed_paths(index.get(), merged.get());
    // A file a sparse checkout leaves out has no working-tree side to merge
    // into (git would check it out first); its absence is no local change.
    const SkipWorktree skip_worktree(r);
    std::vector<std::string> left_out;
    for (const std::string& p : changed) {
        if (skip_worktree.hides(p)) left_out.push_back(p);
    }
    if (!left_out.empty()) {
        return unexpected(plain_error(what + ": it changes files outside the sparse checkout: " + name_files(left_out) +
                                      "; use git stash apply"));
    }
    std::vector<std::string> in_the_way;
    for (const std::string& p : changed) {
        if (local_work_at(r, p)) in_the_way.push_back(p);
    }
    std::vector<std::string> untracked_paths;
    if (untracked) {
        git_tree_walk(untracked.get(), GIT_TREEWALK_PRE, &collect_blob_path, &untracked_paths);
        for (const std::string& p : untracked_paths) {
            if (!is_safe_repo_path(p)) return unexpected(plain_error(what + ": unsafe path " + p));
            auto file = workdir_file(r, p);
            if (!file || entry_exists(*file) || linked_directory(r, p)) {
                in_the_way.push_back(p);
            } else if (auto blocked = file_on_the_way(r, p)) {
                // A file where the untracked file's folder belongs would stop
                // the restore only after the tracked changes were written.
                in_the_way.push_back(*blocked);
            }
        }
    }
    if (!in_the_way.empty()) {
        return unexpected(plain_error(what + ": local changes or untracked files in the way: " +
                                      name_files(in_the_way)));
    }

    git_checkout_options options;
    git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
    // The baseline is the index, so staged changes count as the starting point
    // rather than as local modifications.
    options.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_UPDATE_INDEX;
    options.baseline = current.get();
    options.ancestor_label = "Stash base";
    options.our_label = "Updated upstream";
    options.their_label = "Stashed changes";
    CheckoutGuard guard(r);
    guard.guard(options);
    if (int rc = git_checkout_index(r, merged.get(), &options); rc < 0) {
        return unexpected(guard.failure(what, rc));
    }

    if (git_index_has_conflicts(merged.get())) {
        // As git leaves it: the merge result, with its conflict stages, on
        // every path the apply changed.
        for (const std::string& p : changed) {
            if (auto set = take_merged_entry(index.get(), merged.get(), p); !set) return set;
            if (has_conflict(merged.get(), p)) conflicted.push_back(p);
        }
    } else {
        // The index keeps what was staged; files the stash adds are staged.
        for (std::size_t i = 0; i < git_index_entrycount(merged.get()); ++i) {
            const git_index_entry* entry = git_index_get_byindex(merged.get(), i);
            if (git_index_get_bypath(index.get(), entry->path, 0) != nullptr) continue;
            if (int rc = git_index_add(index.get(), entry); rc < 0) return unexpected(git_failure(rc));
        }
    }
    if (auto written = write_index(index.get()); !written) return written;
    if (untracked && !untracked_paths.empty()) {
        if (auto restored = restore_untracked(r, untracked.get(), untracked_paths, what); !restored) return restored;
    }
    return {};
}

OpResult apply_and_maybe_drop(const std::string& repo_path, std::size_t stash_index, bool drop) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    std::vector<std::string> conflicted;
    if (auto applied = apply(repo->get(), stash_index, conflicted); !applied) return applied;
    if (!conflicted.empty()) {
        // Applied, but not cleanly: the stash stays, as `git stash pop` keeps it.
        return unexpected(plain_error(stash_name(stash_index) + " applied with conflicts in " +
                                      name_files(conflicted) + "; resolve them and stage the files"));
    }
    if (drop) {
        if (int rc = git_stash_drop(repo->get(), stash_index); rc < 0) {
            return unexpected(git_failure("applied, but cannot drop " + stash_name(stash_index), rc));
        }
    }
    return {};
}

}  // namespace

OpResult apply_stash(const std::string& repo_path, std::size_t stash_index) {
    return apply_and_maybe_drop(repo_path, stash_index, false);
}

OpResult pop_stash(const std::string& repo_path, std::size_t stash_index) {
    return apply_and_maybe_drop(repo_path, stash_index, true);
}

std::optional<std::string> settle_merge_autostash(const std::string& repo_path, bool apply) {
    {
        Libgit2Guard libgit2;
        auto repo = open_repository(repo_path);
        if (!repo) return std::nullopt;
        git_repository* r = repo->get();
        const std::filesystem::path file = std::filesystem::path(git_repository_path(r)) / "MERGE_AUTOSTASH";
        std::ifstream in(file, std::ios::binary);
        std::string text;
        if (!in || !std::getline(in, text)) return std::nullopt;
        git_oid id;
        if (text.size() < GIT_OID_HEXSZ || git_oid_fromstrn(&id, text.data(), GIT_OID_HEXSZ) < 0) {
            return "MERGE_AUTOSTASH does not name a stash; it was left in place";
        }
        // As `git stash store -m autostash`: the stash list holds it from here on.
        GitPtr<git_reference> stash;
        if (git_reference_ensure_log(r, "refs/stash") < 0 ||
            git_reference_create(out_ptr(stash), r, "refs/stash", &id, 1, "autostash") < 0) {
            return "the changes stashed before the merge could not be kept in the stash list; they are in "
                   "MERGE_AUTOSTASH";
        }
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    if (!apply) return "the changes stashed before the merge are kept in the stash list (stash@{0})";
    if (auto popped = pop_stash(repo_path, 0); !popped) {
        return "applying the changes stashed before the merge did not go cleanly (" + popped.error().message +
               "); they are safe in the stash list";
    }
    return std::nullopt;
}

}  // namespace git_client
