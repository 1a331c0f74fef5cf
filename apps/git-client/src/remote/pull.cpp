#include "remote/remote_operations.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "remote/remote_repository.hpp"
#include "repository/git_handles.hpp"
#include "repository/operations_common.hpp"
#include "repository/worktree_guard.hpp"

namespace git_client {
namespace {

Unexpected<RemoteError> git_error(int rc) { return unexpected(RemoteError::from_libgit2(rc)); }

bool staged_as(const git_index_entry* staged, const git_diff_file& side, bool side_exists) {
    if (!staged || !side_exists) return !staged && !side_exists;
    return staged->mode == side.mode && git_oid_equal(&staged->id, &side.id);
}

Expected<GitPtr<git_tree>, RemoteError> commit_tree(git_repository* repo, const git_oid* id) {
    GitPtr<git_commit> commit;
    if (int rc = git_commit_lookup(out_ptr(commit), repo, id); rc != 0) return git_error(rc);
    GitPtr<git_tree> tree;
    if (int rc = git_commit_tree(out_ptr(tree), commit.get()); rc != 0) return git_error(rc);
    return tree;
}

// The safe checkout judges a file by its working-tree content, so a staged
// change whose file was edited back to HEAD's content would be overwritten.
// As git's fast-forward does, every path the update changes must be staged as
// HEAD has it or as the update brings it. Returns the first path that is not.
Expected<std::optional<std::string>, RemoteError> staged_change_in_the_way(git_repository* repo, git_tree* ours,
                                                                          git_tree* theirs) {
    GitPtr<git_diff> diff;
    if (int rc = git_diff_tree_to_tree(out_ptr(diff), repo, ours, theirs, nullptr); rc != 0)
        return git_error(rc);
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo); rc != 0) return git_error(rc);
    for (size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        const git_index_entry* staged = git_index_get_bypath(index.get(), delta->old_file.path, 0);
        if (!staged_as(staged, delta->old_file, delta->status != GIT_DELTA_ADDED) &&
            !staged_as(staged, delta->new_file, delta->status != GIT_DELTA_DELETED))
            return std::optional<std::string>(delta->old_file.path);
    }
    return std::optional<std::string>();
}

bool in_git_dir(git_repository* repo, const char* name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(git_repository_path(repo)) / name, ec);
}

// What git pull refuses before it fetches: an index with conflicts, or a
// merge not yet concluded, which a fast-forward would move HEAD under.
std::optional<std::string> refusal_before_fetch(git_repository* repo) {
    GitPtr<git_index> index;
    // out_ptr hands the index over at the end of the statement.
    const bool has_index = git_repository_index(out_ptr(index), repo) == 0;
    if (has_index && git_index_has_conflicts(index.get()) == 1) {
        return "pulling is not possible because you have unmerged files; resolve them first";
    }
    if (in_git_dir(repo, "MERGE_HEAD")) {
        return "you have not concluded your merge (MERGE_HEAD exists); commit or abort it before pulling";
    }
    return std::nullopt;
}

}  // namespace

Expected<void, RemoteError> pull(const std::string& path, const std::optional<std::string>& remote) {
    {
        auto opened = open_remote_repository(path);
        if (!opened) return unexpected(std::move(opened.error()));
        if (auto refusal = refusal_before_fetch(opened->get())) return unexpected(RemoteError::message(*refusal));
    }
    if (auto fetched = fetch(path, remote); !fetched) return unexpected(std::move(fetched.error()));

    // The fetch used its own handle; read the updated references afresh.
    auto opened = open_remote_repository(path);
    if (!opened) return unexpected(std::move(opened.error()));
    git_repository* repo = opened->get();
    // The merge git pull runs refuses while a cherry-pick awaits its commit.
    if (in_git_dir(repo, "CHERRY_PICK_HEAD")) {
        return unexpected(RemoteError::message(
            "you have not concluded your cherry-pick (CHERRY_PICK_HEAD exists); commit or abort it before pulling"));
    }

    GitPtr<git_reference> head;
    if (int rc = git_repository_head(out_ptr(head), repo); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc).context("no HEAD to pull into"));
    if (!git_reference_is_branch(head.get()))
        return unexpected(RemoteError::message("not on a branch — cannot pull"));
    const std::string name = git_reference_shorthand(head.get());

    GitPtr<git_reference> branch;
    if (int rc = git_branch_lookup(out_ptr(branch), repo, name.c_str(), GIT_BRANCH_LOCAL); rc != 0)
        return git_error(rc);
    GitPtr<git_reference> upstream;
    if (int rc = git_branch_upstream(out_ptr(upstream), branch.get()); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc).context("branch " + name + " has no upstream"));
    const git_oid* target = git_reference_target(upstream.get());
    if (!target) return unexpected(RemoteError::message("upstream has no target"));

    GitPtr<git_annotated_commit> their_head;
    if (int rc = git_annotated_commit_lookup(out_ptr(their_head), repo, target); rc != 0) return git_error(rc);
    git_merge_analysis_t analysis = GIT_MERGE_ANALYSIS_NONE;
    git_merge_preference_t preference = GIT_MERGE_PREFERENCE_NONE;
    const git_annotated_commit* heads[] = {their_head.get()};
    if (int rc = git_merge_analysis(&analysis, &preference, repo, heads, 1); rc != 0) return git_error(rc);
    if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) return {};
    if (!(analysis & GIT_MERGE_ANALYSIS_FASTFORWARD))
        return unexpected(RemoteError::message("non-fast-forward: " + name + " has diverged from its upstream"));

    GitPtr<git_reference> local;
    if (int rc = git_reference_lookup(out_ptr(local), repo, ("refs/heads/" + name).c_str()); rc != 0)
        return git_error(rc);
    GitPtr<git_object> commit;
    if (int rc = git_object_lookup(out_ptr(commit), repo, target, GIT_OBJECT_ANY); rc != 0) return git_error(rc);

    // The checkout writes files before the index; with the index locked it
    // would fail halfway, leaving the new files as if they were local edits.
    if (auto locked = index_lock_refusal(repo, "pull")) return unexpected(RemoteError::message(locked->message));

    auto ours = commit_tree(repo, git_reference_target(head.get()));
    if (!ours) return unexpected(std::move(ours.error()));
    auto theirs = commit_tree(repo, target);
    if (!theirs) return unexpected(std::move(theirs.error()));
    auto in_the_way = staged_change_in_the_way(repo, ours->get(), theirs->get());
    if (!in_the_way) return unexpected(std::move(in_the_way.error()));
    if (*in_the_way)
        return unexpected(RemoteError::message("staged changes in " + **in_the_way + " would be overwritten")
                              .context("cannot pull over local changes"));

    // libgit2 writes every other file before it fails on a folder that holds
    // files of the user's where the upstream has a file; git refuses first.
    if (auto refused = files_in_replaced_directories(repo, ours->get(), theirs->get(), "cannot pull over local changes")) {
        return unexpected(RemoteError::message(refused->message));
    }
    // A safe checkout reports a conflict instead of overwriting local edits;
    // the branch moves only once the files are in place.
    git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
    checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
    if (int rc = git_checkout_tree(repo, commit.get(), &checkout); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc).context("cannot pull over local changes"));

    GitPtr<git_reference> moved;
    if (int rc = git_reference_set_target(out_ptr(moved), local.get(), target, "pull: fast-forward"); rc != 0)
        return git_error(rc);
    return {};
}

}  // namespace git_client
