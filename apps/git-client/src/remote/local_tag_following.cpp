/*
 * Trims the tags that a fetch from a local path created down to those git would have followed.
 * tags_already_here must run on the connected remote before the download;
 * drop_tags_off_fetched_history runs afterwards and deletes created tags that are neither in that
 * list nor reachable from other references.
 */
#include "remote/local_tag_following.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "repository/git_handles.hpp"
#include "repository/reference_iteration.hpp"

namespace git_client {
namespace {

// Peels through annotated tags; false when the reference does not lead to a commit.
bool commit_of(git_reference* ref, git_oid* out) {
    GitPtr<git_object> peeled;
    if (git_reference_peel(out_ptr(peeled), ref, GIT_OBJECT_COMMIT) != 0) return false;
    git_oid_cpy(out, git_object_id(peeled.get()));
    return true;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> tags_already_here(git_repository* repo, git_remote* remote) {
    std::vector<std::string> here;
    const git_remote_head** heads = nullptr;
    size_t count = 0;
    GitPtr<git_odb> odb;
    if (git_remote_ls(&heads, &count, remote) != 0 || git_repository_odb(out_ptr(odb), repo) != 0) return here;
    for (size_t i = 0; i < count; ++i) {
        std::string name = heads[i]->name;
        if (!name.starts_with("refs/tags/")) continue;
        // A peeled entry ("refs/tags/v1^{}") names what the tag points at.
        if (name.ends_with("^{}")) name.resize(name.size() - 3);
        // An annotated tag is advertised twice, as itself and peeled. Either object being present
        // is enough, and contains keeps the name from being listed twice.
        if (git_odb_exists(odb.get(), &heads[i]->oid) == 1 && !contains(here, name)) here.push_back(name);
    }
    return here;
}

void drop_tags_off_fetched_history(git_repository* repo, const std::vector<std::string>& created,
                                   const std::vector<std::string>& already_here) {
    if (created.empty()) return;
    // Every reference is checked against it: a set, not a list.
    const std::unordered_set<std::string_view> created_set(created.begin(), created.end());
    auto is_created = [&](const char* name) { return created_set.count(name) != 0; };
    std::vector<git_oid> tips;
    GitPtr<git_reference_iterator> iter;
    // Without the tips every created tag would look unreachable, so nothing is deleted.
    if (git_reference_iterator_new(out_ptr(iter), repo) != 0) return;
    for_each_reference(iter.get(), [&](git_reference* ref) {
        git_oid id;
        // Created tags are left out of the tips, or each would keep itself alive.
        if (!is_created(git_reference_name(ref)) && commit_of(ref, &id)) tips.push_back(id);
    });
    for (const std::string& name : created) {
        if (contains(already_here, name)) continue;
        GitPtr<git_reference> tag;
        if (git_reference_lookup(out_ptr(tag), repo, name.c_str()) != 0) continue;
        git_oid id;
        if (!commit_of(tag.get(), &id)) continue;  // a tag of a tree or blob stays
        // Only a definite 0 deletes; a negative error code leaves the tag in place.
        if (git_graph_reachable_from_any(repo, &id, tips.data(), tips.size()) == 0) git_reference_delete(tag.get());
    }
}

}  // namespace git_client
