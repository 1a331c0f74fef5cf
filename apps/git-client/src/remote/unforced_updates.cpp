#include "remote/unforced_updates.hpp"

#include <string_view>

#include "remote/fetch_refspecs.hpp"
#include "repository/git_handles.hpp"

namespace git_client {
namespace {

// Whether a refspec that writes `refname` has '+'. A tag no configured refspec
// names came with tag following, whose refspec is never forced.
bool forced(git_remote* remote, const char* refname) {
    return any_fetch_refspec(remote, [&](const git_refspec* spec) {
        return git_refspec_dst_matches(spec, refname) && git_refspec_force(spec);
    });
}

// Moves the reference back and drops the two reflog entries the move and its
// undoing wrote, so the log reads as before the fetch.
void put_back(git_repository* repo, const char* refname, const git_oid* old, const git_oid* now) {
    GitPtr<git_reference> ref;
    if (git_reference_create(out_ptr(ref), repo, refname, old, 1, nullptr) != 0) return;
    GitPtr<git_reflog> log;
    if (git_reflog_read(out_ptr(log), repo, refname) != 0) return;
    if (git_reflog_entrycount(log.get()) < 2) return;
    const git_reflog_entry* undone = git_reflog_entry_byindex(log.get(), 0);
    const git_reflog_entry* moved = git_reflog_entry_byindex(log.get(), 1);
    if (!git_oid_equal(git_reflog_entry_id_new(undone), old) || !git_oid_equal(git_reflog_entry_id_new(moved), now))
        return;
    if (git_reflog_drop(log.get(), 0, 0) == 0 && git_reflog_drop(log.get(), 0, 0) == 0) git_reflog_write(log.get());
}

}  // namespace

void check_unforced_update(UnforcedUpdates& updates, const char* refname, const git_oid* old, const git_oid* now) {
    if (!refname || !old || !now || git_oid_is_zero(old) || git_oid_equal(old, now)) return;
    if (forced(updates.remote, refname)) return;
    const char* why = nullptr;
    if (std::string_view(refname).starts_with("refs/tags/"))
        why = "would clobber existing tag";
    else if (git_graph_descendant_of(updates.repo, now, old) != 1)
        why = "non-fast-forward";
    if (!why) return;
    put_back(updates.repo, refname, old, now);
    // libgit2 may write a tag twice (its refspec and tag following).
    std::string refusal = std::string(refname) + ": " + why;
    for (const auto& earlier : updates.refused)
        if (earlier == refusal) return;
    updates.refused.push_back(std::move(refusal));
}

}  // namespace git_client
