/*
 * Wraps the libgit2 index, tree and HEAD calls that staging, unstaging and discarding build on.
 * Callers change entries in the in-memory index and then call `write_index` once to save them to
 * disk. The tree helpers return libgit2's bare code, so that a caller can attach its own command
 * text through `git_failure`.
 */
#include "repository/operations_common.hpp"

#include <filesystem>
#include <system_error>

namespace git_client {

OpResult write_index(git_index* index) {
    if (int rc = git_index_write(index); rc < 0) return unexpected(git_failure(rc));
    return {};
}

Expected<git_oid, int> write_index_tree(git_repository* repo, git_index* index) {
    const std::size_t count = git_index_entrycount(index);
    bool intent_to_add = false;
    for (std::size_t i = 0; i < count && !intent_to_add; ++i) {
        intent_to_add = (git_index_get_byindex(index, i)->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0;
    }
    git_oid id;
    if (!intent_to_add) {
        if (int rc = git_index_write_tree(&id, index); rc < 0) return unexpected(rc);
        return id;
    }
    // libgit2 would write them as empty files.
    GitPtr<git_index> without;
    if (int rc = git_index_new(out_ptr(without)); rc < 0) return unexpected(rc);
    // The copy lives in memory and belongs to no repository, so the caller's index keeps its
    // intent-to-add entries and the tree write below must be given `repo`.
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index, i);
        if ((entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0) continue;
        if (int rc = git_index_add(without.get(), entry); rc < 0) return unexpected(rc);
    }
    if (int rc = git_index_write_tree_to(&id, without.get(), repo); rc < 0) return unexpected(rc);
    return id;
}

GitPtr<git_commit> head_commit(git_repository* repo) {
    GitPtr<git_reference> head;
    GitPtr<git_object> commit;
    if (git_repository_head(out_ptr(head), repo) < 0) return nullptr;
    if (git_reference_peel(out_ptr(commit), head.get(), GIT_OBJECT_COMMIT) < 0) return nullptr;
    // `release` hands the peeled object over, so only the returned handle frees it.
    return GitPtr<git_commit>(reinterpret_cast<git_commit*>(commit.release()));
}

Expected<TreeEntryPtr, int> tree_entry_at(git_tree* tree, const std::string& path) {
    git_tree_entry* raw = nullptr;
    const int rc = git_tree_entry_bypath(&raw, tree, path.c_str());
    // Absence is a success holding null, so callers test the result first and then the pointer;
    // `reset_entry_to_head` takes null as "remove the entry".
    if (rc == GIT_ENOTFOUND) return TreeEntryPtr();
    if (rc < 0) return unexpected(rc);
    return TreeEntryPtr(raw);
}

bool has_conflict(git_index* index, const std::string& path) {
    const git_index_entry* ancestor = nullptr;
    const git_index_entry* ours = nullptr;
    const git_index_entry* theirs = nullptr;
    return git_index_conflict_get(&ancestor, &ours, &theirs, index, path.c_str()) == 0;
}

std::optional<OperationError> index_lock_refusal(git_repository* repo, const std::string& what) {
    std::error_code ec;
    // If the lookup itself fails, `ec` is set and the operation is refused, just as when the lock
    // exists.
    if (!std::filesystem::exists(std::filesystem::path(git_repository_path(repo)) / "index.lock", ec) && !ec) {
        return std::nullopt;
    }
    return plain_error("cannot " + what + ": the index is locked (index.lock exists)");
}

OperationError plain_error(std::string message) { return OperationError{std::move(message), std::nullopt}; }

OpResult without_id(const ShortIdResult& result) {
    if (!result) return unexpected(result.error());
    return {};
}

}  // namespace git_client
