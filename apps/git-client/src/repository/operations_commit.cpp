// Committing the index, branches, and stashes.
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "repository/commit_hooks.hpp"
#include "repository/commit_signing.hpp"
#include "repository/hooks.hpp"
#include "repository/in_progress_gate.hpp"
#include "repository/oid_text.hpp"
#include "repository/open_repository.hpp"
#include "repository/operations_amend.hpp"
#include "repository/operations_common.hpp"
#include "repository/repo_state.hpp"
#include "repository/skip_worktree.hpp"
#include "repository/utf8.hpp"
#include "repository/worktree_guard.hpp"

namespace git_client {

namespace {

// Reads the commit back through a fresh handle: libgit2 can answer success
// although the object never reached the disk (a full disk, for one).
std::optional<std::string> written_commit_problem(const std::string& repo_path, const git_oid& id) {
    auto repo = open_repository(repo_path);
    if (!repo) return "the repository cannot be reopened";
    GitPtr<git_commit> commit;
    if (git_commit_lookup(out_ptr(commit), repo->get(), &id) < 0) {
        return "commit " + oid_short(id) + " cannot be read back";
    }
    // The object can exist while the branch still points elsewhere, so HEAD is compared as well;
    // nullopt means both checks passed.
    GitPtr<git_commit> head = head_commit(repo->get());
    if (!head || !git_oid_equal(git_commit_id(head.get()), &id)) return "HEAD did not move to " + oid_short(id);
    return std::nullopt;
}

}  // namespace

namespace {

// Whether `target` (peeled to a commit) has HEAD's tree.
bool same_tree_as_head(git_repository* repo, git_object* target) {
    GitPtr<git_commit> head = head_commit(repo);
    GitPtr<git_object> commit;
    if (!head || git_object_peel(out_ptr(commit), target, GIT_OBJECT_COMMIT) < 0) return false;
    return git_oid_equal(git_commit_tree_id(head.get()),
                         git_commit_tree_id(reinterpret_cast<git_commit*>(commit.get())));
}

// The commit an amend replaces: HEAD's, with its parents and author kept.
struct Amended {
    // commit_index borrows the author from this commit and raw pointers from the parents, so the
    // struct must outlive the call that creates the new commit.
    GitPtr<git_commit> commit;
    std::vector<GitPtr<git_commit>> parents;
};

Expected<Amended, OperationError> read_amended(git_repository* r) {
    // Each state other than NONE is refused, so an amend can take its parents from the old commit
    // alone, with no merge heads to add.
    if (git_repository_state(r) != GIT_REPOSITORY_STATE_NONE) {
        return unexpected(plain_error("cannot amend while a merge or another operation is in progress"));
    }
    Amended amended{head_commit(r), {}};
    if (!amended.commit) return unexpected(plain_error("nothing to amend: the branch has no commit yet"));
    // A root commit has no parents, so the loop does not run and the amend writes a root again; a
    // merge commit keeps its parents in their order.
    for (unsigned i = 0; i < git_commit_parentcount(amended.commit.get()); ++i) {
        GitPtr<git_commit> parent;
        if (int rc = git_commit_parent(out_ptr(parent), amended.commit.get(), i); rc < 0) {
            return unexpected(git_failure("read parent commit", rc));
        }
        amended.parents.push_back(std::move(parent));
    }
    return amended;
}

// One path for new commits and amends: identity, lock and conflict checks,
// the hooks, the tree, signing, the read-back and the post-commit hook.
ShortIdResult commit_index(const std::string& repo_path, const std::string& message, AfterNotes* notes, bool amend,
                           CommitChecks checks) {
    if (trim_ws(message).empty()) return unexpected(plain_error("empty commit message"));
    git_oid commit_id;
    std::string hooked_message;
    {
        Libgit2Guard libgit2;
        auto repo = open_repository(repo_path);
        if (!repo) return unexpected(repo.error());
        git_repository* r = repo->get();

        GitPtr<git_signature> signature;
        if (int rc = git_signature_default(out_ptr(signature), r); rc < 0) {
            return unexpected(git_failure("no committer identity \u2014 set user.name and user.email", rc));
        }
        std::optional<Amended> amended;
        if (amend) {
            auto read = read_amended(r);
            if (!read) return unexpected(std::move(read.error()));
            amended = std::move(*read);
        }
        // Another git process may be halfway through changing the index.
        if (auto refused = index_lock_refusal(r, "commit")) return unexpected(std::move(*refused));
        GitPtr<git_index> index;
        if (int rc = git_repository_index(out_ptr(index), r); rc < 0) return unexpected(git_failure(rc));
        if (const std::size_t conflicts = conflicted_paths(index.get()); conflicts > 0) {
            return unexpected(plain_error("cannot commit: " + std::to_string(conflicts) + " conflicted file" +
                                          (conflicts == 1 ? "" : "s")));
        }
        // An amend keeps the original author, and so does concluding a
        // cherry-pick (the picked commit's), as `git commit` does.
        GitPtr<git_signature> picked_author;
        git_oid picked_id;
        if (!amended && git_reference_name_to_id(&picked_id, r, "CHERRY_PICK_HEAD") == 0) {
            GitPtr<git_commit> picked;
            if (int rc = git_commit_lookup(out_ptr(picked), r, &picked_id); rc < 0) {
                return unexpected(git_failure("the cherry-picked commit " + oid_short(picked_id), rc));
            }
            if (int rc = git_signature_dup(out_ptr(picked_author), git_commit_author(picked.get())); rc < 0) {
                return unexpected(git_failure(rc));
            }
        }
        const git_signature* author = amended        ? git_commit_author(amended->commit.get())
                                      : picked_author ? picked_author.get()
                                                      : signature.get();
        // The hooks may refuse, rewrite the message or stage more files; they
        // read the index again before returning.
        auto hooked = run_commit_hooks_before(r, author, message, checks == CommitChecks::Run);
        if (!hooked) return unexpected(std::move(hooked.error()));
        hooked_message = std::move(*hooked);
        auto written_tree = write_index_tree(r, index.get());
        if (!written_tree) return unexpected(git_failure("write index tree", written_tree.error()));
        const git_oid tree_id = *written_tree;
        GitPtr<git_tree> tree;
        if (int rc = git_tree_lookup(out_ptr(tree), r, &tree_id); rc < 0) return unexpected(git_failure(rc));

        std::vector<const git_commit*> parents;
        std::vector<GitPtr<git_commit>> merged;
        GitPtr<git_commit> parent;
        if (amended) {
            // An amend may leave the tree as it was: only the message changes then.
            for (const auto& p : amended->parents) parents.push_back(p.get());
        } else {
            // A merge in progress concludes with a commit of HEAD and every merged head.
            parent = head_commit(r);
            if (git_repository_state(r) == GIT_REPOSITORY_STATE_MERGE) {
                for (const git_oid& id : merge_heads(r)) {
                    GitPtr<git_commit> other;
                    if (int rc = git_commit_lookup(out_ptr(other), r, &id); rc < 0) {
                        return unexpected(git_failure("merged commit " + oid_short(id), rc));
                    }
                    merged.push_back(std::move(other));
                }
            }
            if (merged.empty()) {
                const bool unchanged = parent ? git_oid_equal(git_commit_tree_id(parent.get()), &tree_id)
                                              : git_tree_entrycount(tree.get()) == 0;
                if (unchanged) return unexpected(plain_error("nothing to commit"));
            }
            if (parent) parents.push_back(parent.get());
            for (const auto& other : merged) parents.push_back(other.get());
        }
        auto created = create_head_commit(r, author, signature.get(), hooked_message, tree.get(), parents.size(),
                                          parents.data(), amended ? amended->commit.get() : nullptr);
        if (!created) return unexpected(std::move(created.error()));
        commit_id = *created;
    }
    {
        Libgit2Guard libgit2;
        if (auto problem = written_commit_problem(repo_path, commit_id)) {
            return unexpected(plain_error("the commit was not saved: " + *problem));
        }
        auto repo = open_repository(repo_path);
        if (repo) {
            remove_concluded_state(repo->get());
            // git commit brings back what a merge stashed away.
            if (auto note = settle_merge_autostash(repo_path, true); note && notes) notes->push_back(std::move(*note));
            GitPtr<git_signature> signature;
            if (git_signature_default(out_ptr(signature), repo->get()) == 0) {
                if (auto note = run_post_commit_hook(repo->get(), signature.get()); note && notes) {
                    notes->push_back(std::move(*note));
                }
            }
        }
    }
    return oid_short(commit_id);
}

}  // namespace

ShortIdResult commit_staged(const std::string& repo_path, const std::string& message, AfterNotes* notes,
                            CommitChecks checks) {
    return commit_index(repo_path, message, notes, false, checks);
}

ShortIdResult amend_head(const std::string& repo_path, const std::string& message, AfterNotes* notes) {
    return commit_index(repo_path, message, notes, true, CommitChecks::Run);
}

namespace {

OpResult switch_to(const std::string& repo_path, const std::string& name, AfterNotes* notes, bool new_at_head);

// git refuses to switch while the index holds conflict stages, even to a
// branch at HEAD's commit; only a new branch made at HEAD may be switched to.
std::optional<OperationError> unmerged_refusal(git_repository* repo, const std::string& name) {
    GitPtr<git_index> index;
    if (git_repository_index(out_ptr(index), repo) < 0) return std::nullopt;
    const std::size_t conflicts = conflicted_paths(index.get());
    if (conflicts == 0) return std::nullopt;
    return plain_error("cannot check out " + name + ": " + std::to_string(conflicts) + " conflicted file" +
                       (conflicts == 1 ? "" : "s") + "; resolve the index first");
}

}  // namespace

OpResult create_branch(const std::string& repo_path, const std::string& name,
                       const std::optional<std::string>& start_point, bool checkout, AfterNotes* notes) {
    if (trim_ws(name).empty()) return unexpected(plain_error("empty branch name"));
    bool new_at_head = false;
    {
        Libgit2Guard libgit2;
        auto repo = open_repository(repo_path);
        if (!repo) return unexpected(repo.error());
        git_repository* r = repo->get();
        // Refused before the branch exists, as `git switch -c` does.
        if (checkout) {
            if (auto refusal = refusal_while_in_progress(r, GatedOperation::SwitchBranch)) {
                return unexpected(plain_error(*refusal));
            }
        }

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
        if (checkout) {
            const GitPtr<git_commit> head = head_commit(r);
            new_at_head = head && git_oid_equal(git_commit_id(head.get()), git_object_id(start.get()));
            if (!new_at_head) {
                if (auto refused = unmerged_refusal(r, name)) return unexpected(std::move(*refused));
            }
        }
        if (checkout && !same_tree_as_head(r, start.get())) {
            if (auto refused = index_lock_refusal(r, "check out " + name)) return unexpected(std::move(*refused));
        }
        GitPtr<git_reference> branch;
        if (int rc = git_branch_create(out_ptr(branch), r, name.c_str(),
                                       reinterpret_cast<const git_commit*>(start.get()), 0);
            rc < 0) {
            return unexpected(git_failure("create branch " + name, rc));
        }
    }
    if (checkout) return switch_to(repo_path, name, notes, new_at_head);
    return {};
}

namespace {

// post-checkout learns the commits before and after and that a branch (not a file) was checked out.
void run_post_checkout_hook(git_repository* repo, const git_commit* before, AfterNotes* notes) {
    const GitPtr<git_commit> after = head_commit(repo);
    // Forty zeros stand for "no commit", as git writes it; `before` is null when the branch being
    // left was unborn.
    const std::string zero(GIT_OID_HEXSZ, '0');
    const auto hex = [&](const git_commit* c) { return c ? oid_hex(*git_commit_id(c)) : zero; };
    auto outcome = run_hook(repo, {"post-checkout", {hex(before), hex(after.get()), "1"}, {}, {}});
    if (outcome.failed() && notes) notes->push_back("checked out, but " + outcome.message);
}

// Whether this worktree's HEAD is attached to `branch`.
bool is_head_branch(git_repository* repo, git_reference* branch) {
    GitPtr<git_reference> head;
    if (git_reference_lookup(out_ptr(head), repo, "HEAD") < 0) return false;
    const char* target = git_reference_symbolic_target(head.get());
    return target != nullptr && std::string_view(target) == git_reference_name(branch);
}

}  // namespace

OpResult checkout_branch(const std::string& repo_path, const std::string& name, AfterNotes* notes) {
    return switch_to(repo_path, name, notes, false);
}

namespace {

OpResult switch_to(const std::string& repo_path, const std::string& name, AfterNotes* notes, bool new_at_head) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    if (auto refusal = refusal_while_in_progress(r, GatedOperation::SwitchBranch)) {
        return unexpected(plain_error(*refusal));
    }
    if (!new_at_head) {
        if (auto refused = unmerged_refusal(r, name)) return unexpected(std::move(*refused));
    }
    const GitPtr<git_commit> before = head_commit(r);

    // A local branch of that name wins over a tag or any other revision
    // spelled the same, as `git checkout <name>` has it.
    GitPtr<git_object> object;
    GitPtr<git_reference> ref;
    if (git_branch_lookup(out_ptr(ref), r, name.c_str(), GIT_BRANCH_LOCAL) == 0) {
        if (int rc = git_reference_peel(out_ptr(object), ref.get(), GIT_OBJECT_COMMIT); rc < 0) {
            return unexpected(git_failure("no such branch " + name, rc));
        }
    } else if (int rc = git_revparse_ext(out_ptr(object), out_ptr(ref), r, name.c_str()); rc < 0) {
        return unexpected(git_failure("no such branch " + name, rc));
    }
    // libgit2 refuses to point HEAD at a branch another worktree has checked
    // out only after the files are written: asked first, nothing changes.
    if (ref && git_reference_is_branch(ref.get()) && !is_head_branch(r, ref.get()) &&
        git_branch_is_checked_out(ref.get()) == 1) {
        return unexpected(plain_error("cannot check out " + name + ": it is checked out in another worktree"));
    }
    // Moving to a commit with HEAD's tree changes no file and, as in git, needs
    // no index lock. Otherwise the checkout writes the files first and the
    // index last: refused while another process holds the index.
    if (!same_tree_as_head(r, object.get())) {
        if (auto refused = index_lock_refusal(r, "check out " + name)) return unexpected(std::move(*refused));
        // An index libgit2 cannot read fails here, before the checkout: failing
        // inside it, libgit2 keeps a reference to the target's tree.
        GitPtr<git_index> index;
        if (int rc = git_repository_index(out_ptr(index), r); rc < 0) {
            return unexpected(git_failure("check out " + name, rc));
        }
        GitPtr<git_object> target;
        GitPtr<git_tree> from, to;
        if (before) git_commit_tree(out_ptr(from), before.get());
        if (git_object_peel(out_ptr(target), object.get(), GIT_OBJECT_COMMIT) == 0) {
            git_commit_tree(out_ptr(to), reinterpret_cast<git_commit*>(target.get()));
        }
        if (auto refused = files_in_replaced_directories(r, from.get(), to.get(), "checkout tree for " + name)) {
            return unexpected(std::move(*refused));
        }
        git_checkout_options options;
        git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
        options.checkout_strategy = GIT_CHECKOUT_SAFE;
        CheckoutGuard guard(r);
        guard.guard(options);
        if (int rc = git_checkout_tree(r, object.get(), &options); rc < 0) {
            return unexpected(guard.failure("checkout tree for " + name, rc));
        }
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

}  // namespace

namespace {

// The branch a state file names, "refs/heads/" left off.
std::string branch_named_in(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (in) std::getline(in, line);
    std::string name(trim_ws(line));
    if (name.starts_with("refs/heads/")) name.erase(0, 11);
    return name;
}

// What holds the branch `name` in this worktree besides HEAD, as git reads it.
std::optional<std::string> branch_in_use_by_state(git_repository* repo, const std::string& name) {
    const std::filesystem::path git_dir(git_repository_path(repo));
    for (const char* dir : {"rebase-merge", "rebase-apply"}) {
        if (branch_named_in(git_dir / dir / "head-name") == name) return "it is being rebased";
    }
    std::error_code ec;
    if (std::filesystem::exists(git_dir / "BISECT_LOG", ec) && branch_named_in(git_dir / "BISECT_START") == name) {
        return "it is being bisected";
    }
    return std::nullopt;
}

}  // namespace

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
    // A rebase updates its branch at the end and a bisection returns to it:
    // git counts both as checked out.
    if (auto busy = branch_in_use_by_state(r, name)) {
        return unexpected(plain_error("cannot delete branch " + name + ": " + *busy));
    }
    // git refuses too, naming where; libgit2's refusal would show only as "delete branch".
    if (git_branch_is_checked_out(branch.get()) == 1) {
        return unexpected(plain_error("cannot delete branch " + name + ": it is checked out in another worktree"));
    }
    if (int rc = git_branch_delete(branch.get()); rc < 0) return unexpected(git_failure("delete branch " + name, rc));
    return {};
}

ShortIdResult save_stash(const std::string& repo_path, const std::string& message) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    if (auto refusal = refusal_while_in_progress(r, GatedOperation::SaveStash)) {
        return unexpected(plain_error(*refusal));
    }
    // Saving creates the stash before it resets the files and the index.
    if (auto refused = index_lock_refusal(r, "stash")) return unexpected(std::move(*refused));
    // libgit2's stash compares a fresh index, without the skip-worktree
    // marks, with the working tree and then resets every file: the files a
    // sparse checkout leaves out would be stashed as deleted, written into the
    // working tree and marked as checked out. git's stash leaves them alone.
    if (const SkipWorktree skipped(r); !skipped.empty()) {
        const std::size_t n = skipped.size();
        return unexpected(plain_error("cannot stash here: " + std::to_string(n) + (n == 1 ? " file is" : " files are") +
                                      " outside the sparse checkout (skip-worktree), which this stash would record "
                                      "as deleted and write out; use git stash"));
    }
    // The stash resets the files it saves with a forced checkout of HEAD.
    {
        GitPtr<git_tree> head_tree;
        if (GitPtr<git_commit> head = head_commit(r)) {
            if (int rc = git_commit_tree(out_ptr(head_tree), head.get()); rc < 0) return unexpected(git_failure(rc));
        }
        if (auto refused = reset_to_head_refusal(r, head_tree.get(), "cannot stash")) {
            return unexpected(std::move(*refused));
        }
    }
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

}  // namespace git_client
