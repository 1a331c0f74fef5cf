/*
 * Answers what a caller needs to know about HEAD's commit before amending it: its message, and
 * whether the upstream already has it. Each function opens the repository anew, with the libgit2
 * guard declared first so that it outlives the handles.
 */
#include "repository/operations_amend.hpp"

#include "repository/oid_text.hpp"
#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"
#include "repository/text_encoding.hpp"

namespace git_client {

Expected<std::string, OperationError> last_commit_message(const std::string& repo_path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    GitPtr<git_commit> head = head_commit(repo->get());
    if (!head) return unexpected(plain_error("nothing to amend: the branch has no commit yet"));
    const char* message = git_commit_message(head.get());
    // The amend is written in UTF-8: a message stored in another encoding is read in it.
    return decode_text(message ? message : "", git_commit_message_encoding(head.get()));
}

Expected<bool, OperationError> head_is_published(const std::string& repo_path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    git_repository* r = repo->get();
    GitPtr<git_reference> head;
    // Separate statements: out_ptr fills its handle only at the end of the full expression.
    if (git_repository_head(out_ptr(head), r) < 0) return false;
    // A detached HEAD has no upstream and so counts as unpublished.
    if (!git_reference_is_branch(head.get())) return false;
    GitPtr<git_reference> upstream;
    if (git_branch_upstream(out_ptr(upstream), head.get()) < 0) return false;
    const git_oid* head_id = git_reference_target(head.get());
    const git_oid* upstream_id = git_reference_target(upstream.get());
    if (!head_id || !upstream_id) return false;
    // libgit2 does not count a commit as its own descendant, so equal tips are settled first.
    if (git_oid_equal(head_id, upstream_id)) return true;
    // With upstream history A-B-C, HEAD at B gives 1 (published), while HEAD at D, made on top of
    // C, gives 0.
    const int rc = git_graph_descendant_of(r, upstream_id, head_id);
    if (rc < 0) return unexpected(git_failure("compare with upstream", rc));
    return rc == 1;
}

}  // namespace git_client
