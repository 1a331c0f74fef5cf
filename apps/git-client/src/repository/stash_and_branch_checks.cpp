/*
 * Deletes a stash by its position and decides whether a local branch's tip is already held by HEAD
 * or by its upstream. Each call opens the repository anew from its path and keeps a libgit2 guard
 * alive throughout, so nothing is carried from one call to the next. Failures to open, look up or
 * drop are returned as errors, separate from a plain "not merged" answer.
 */
#include "repository/stash_and_branch_checks.hpp"

#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"

namespace git_client {
namespace {

std::string stash_name(std::size_t index) { return "stash@{" + std::to_string(index) + "}"; }

// `tip` equals `base` or is one of its ancestors.
bool contained_in(git_repository* repo, const git_oid& base, const git_oid& tip) {
    // libgit2 does not count a commit as its own descendant, hence the equality test. A negative
    // error code is not 1, so a failed graph walk reads as not contained.
    return git_oid_equal(&base, &tip) || git_graph_descendant_of(repo, &base, &tip) == 1;
}

}  // namespace

// Later stashes move down one position after a drop, so an index read earlier may then name a
// different stash.
OpResult drop_stash(const std::string& repo_path, std::size_t stash_index) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    if (int rc = git_stash_drop(repo->get(), stash_index); rc < 0) {
        return unexpected(git_failure("git stash drop " + stash_name(stash_index), rc));
    }
    return {};
}

Expected<bool, OperationError> branch_is_merged(const std::string& repo_path, const std::string& name) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    GitPtr<git_reference> branch;
    if (int rc = git_branch_lookup(out_ptr(branch), r, name.c_str(), GIT_BRANCH_LOCAL); rc < 0) {
        return unexpected(git_failure("no such local branch " + name, rc));
    }
    GitPtr<git_reference> resolved;
    if (int rc = git_reference_resolve(out_ptr(resolved), branch.get()); rc < 0) return unexpected(git_failure(rc));
    const git_oid* tip = git_reference_target(resolved.get());
    if (tip == nullptr) return false;

    if (GitPtr<git_commit> head = head_commit(r)) {
        if (contained_in(r, *git_commit_id(head.get()), *tip)) return true;
    }
    GitPtr<git_reference> upstream;
    // Being pushed is enough: a tip its upstream contains counts as merged even if HEAD lacks it.
    if (git_branch_upstream(out_ptr(upstream), branch.get()) == 0) {
        const git_oid* upstream_tip = git_reference_target(upstream.get());
        if (upstream_tip != nullptr && contained_in(r, *upstream_tip, *tip)) return true;
    }
    return false;
}

}  // namespace git_client
