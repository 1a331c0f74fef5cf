// Committing the index, branches, and stashes.
#include "repository/commit_hooks.hpp"
#include "repository/commit_signing.hpp"
#include "repository/hooks.hpp"
#include "repository/oid_text.hpp"
#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"
#include "repository/utf8.hpp"

namespace git_client {

ShortIdResult commit_staged(const std::string& repo_path, const std::string& message, AfterNotes* notes) {
    if (trim_ws(message).empty()) return unexpected(plain_error("empty commit message"));
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();

    GitPtr<git_signature> signature;
    if (int rc = git_signature_default(out_ptr(signature), r); rc < 0) {
        return unexpected(git_failure("no committer identity \u2014 set user.name and user.email", rc));
    }
    auto hooked_message = run_commit_hooks_before(r, signature.get(), message);
    if (!hooked_message) return unexpected(std::move(hooked_message.error()));
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
    git_oid tree_id;
    if (int rc = git_index_write_tree(&tree_id, index.get()); rc < 0) {
        return unexpected(git_failure("write index tree", rc));
    }
    GitPtr<git_tree> tree;
    if (int rc = git_tree_lookup(out_ptr(tree), r, &tree_id); rc < 0) return unexpected(git_failure(rc));

    GitPtr<git_commit> parent = head_commit(r);
    const git_commit* parents[1] = {parent.get()};
    auto commit_id = create_head_commit(r, signature.get(), signature.get(), *hooked_message, tree.get(),
                                        parent ? 1 : 0, parents);
    if (!commit_id) return unexpected(std::move(commit_id.error()));
    if (auto note = run_post_commit_hook(r, signature.get()); note && notes) notes->push_back(std::move(*note));
    return oid_short(*commit_id);
}

OpResult create_branch(const std::string& repo_path, const std::string& name,
                       const std::optional<std::string>& start_point, bool checkout, AfterNotes* notes) {
    if (trim_ws(name).empty()) return unexpected(plain_error("empty branch name"));
    {
        Libgit2Guard libgit2;
        auto repo = open_repository(repo_path);
        if (!repo) return unexpected(repo.error());
        git_repository* r = repo->get();

        GitPtr<git_object> start;
        if (start_point) {
            GitPtr<git_object> resolved;
            if (int rc = git_revparse_single(out_ptr(resolved), r, start_point->c_str()); rc < 0) {
                return unexpected(git_failure("bad start point " + *start_point, rc));
            }
            if (int rc = git_object_peel(out_ptr(start), resolved.get(), GIT_OBJECT_COMMIT); rc < 0) {
                return unexpected(git_failure(rc));
            }
        } else {
            GitPtr<git_reference> head;
            if (int rc = git_repository_head(out_ptr(head), r); rc < 0) {
                return unexpected(git_failure("no HEAD to branch from", rc));
            }
            if (int rc = git_reference_peel(out_ptr(start), head.get(), GIT_OBJECT_COMMIT); rc < 0) {
                return unexpected(git_failure(rc));
            }
        }
        GitPtr<git_reference> branch;
        if (int rc = git_branch_create(out_ptr(branch), r, name.c_str(),
                                       reinterpret_cast<const git_commit*>(start.get()), 0);
            rc < 0) {
            return unexpected(git_failure("create branch " + name, rc));
        }
    }
    if (checkout) return checkout_branch(repo_path, name, notes);
    return {};
}

namespace {

// post-checkout learns the commits before and after and that a branch (not a file) was checked out.
void run_post_checkout_hook(git_repository* repo, const git_commit* before, AfterNotes* notes) {
    const GitPtr<git_commit> after = head_commit(repo);
    const std::string zero(GIT_OID_HEXSZ, '0');
    const auto hex = [&](const git_commit* c) { return c ? oid_hex(*git_commit_id(c)) : zero; };
    auto outcome = run_hook(repo, {"post-checkout", {hex(before), hex(after.get()), "1"}, {}, {}});
    if (outcome.failed() && notes) notes->push_back("checked out, but " + outcome.message);
}

}  // namespace

OpResult checkout_branch(const std::string& repo_path, const std::string& name, AfterNotes* notes) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    const GitPtr<git_commit> before = head_commit(r);

    GitPtr<git_object> object;
    GitPtr<git_reference> ref;
    if (int rc = git_revparse_ext(out_ptr(object), out_ptr(ref), r, name.c_str()); rc < 0) {
        return unexpected(git_failure("no such branch " + name, rc));
    }
    git_checkout_options options;
    git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
    options.checkout_strategy = GIT_CHECKOUT_SAFE;
    if (int rc = git_checkout_tree(r, object.get(), &options); rc < 0) {
        return unexpected(git_failure("checkout tree for " + name, rc));
    }
    if (ref) {
        const char* full = git_reference_name(ref.get());
        if (!utf8_or_none(full)) return unexpected(plain_error("branch ref name is not valid UTF-8"));
        if (int rc = git_repository_set_head(r, full); rc < 0) return unexpected(git_failure(rc));
    } else if (int rc = git_repository_set_head_detached(r, git_object_id(object.get())); rc < 0) {
        return unexpected(git_failure(rc));
    }
    run_post_checkout_hook(r, before.get(), notes);
    return {};
}

OpResult delete_branch(const std::string& repo_path, const std::string& name) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    {
        GitPtr<git_reference> head;
        const int head_rc = git_repository_head(out_ptr(head), r);
        if (head_rc == 0 && git_reference_is_branch(head.get())) {
            const char* shorthand = git_reference_shorthand(head.get());
            if (shorthand != nullptr && name == shorthand) {
                return unexpected(plain_error("cannot delete the checked-out branch " + name));
            }
        }
    }
    GitPtr<git_reference> branch;
    if (int rc = git_branch_lookup(out_ptr(branch), r, name.c_str(), GIT_BRANCH_LOCAL); rc < 0) {
        return unexpected(git_failure("no such local branch " + name, rc));
    }
    if (int rc = git_branch_delete(branch.get()); rc < 0) return unexpected(git_failure("delete branch " + name, rc));
    return {};
}

ShortIdResult save_stash(const std::string& repo_path, const std::string& message) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    GitPtr<git_signature> signature;
    if (int rc = git_signature_default(out_ptr(signature), r); rc < 0) {
        return unexpected(git_failure("no identity \u2014 set user.name and user.email", rc));
    }
    const std::string text = trim_ws(message).empty() ? std::string("WIP") : message;
    git_oid stash_id;
    if (int rc = git_stash_save(&stash_id, r, signature.get(), text.c_str(), GIT_STASH_DEFAULT); rc < 0) {
        return unexpected(git_failure("git stash push", rc));
    }
    return oid_short(stash_id);
}

OpResult apply_stash(const std::string& repo_path, std::size_t stash_index) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    if (int rc = git_stash_apply(repo->get(), stash_index, nullptr); rc < 0) {
        return unexpected(git_failure("git stash apply stash@{" + std::to_string(stash_index) + "}", rc));
    }
    return {};
}

}  // namespace git_client
