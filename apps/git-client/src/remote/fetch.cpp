/*
 * Fetches one remote into a repository, adding rules of git's that libgit2's fetch does not apply
 * itself: no update to a checked-out branch, pruning before writing, and narrower tag following
 * for local paths. fetch opens the repository and picks the remote; fetch_remote does the rest.
 * Its early checks need the remote's advertisement, so they run on an open connection that the
 * download then reuses. The callbacks record what happened in a FetchPayload, which is read after
 * the network call to drop surplus tags and report refused updates.
 */
#include "remote/remote_operations.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_transport/credentials.hpp"
#include "remote/fetch_refspecs.hpp"
#include "remote/local_tag_following.hpp"
#include "remote/network_call.hpp"
#include "remote/remote_repository.hpp"
#include "remote/remote_urls.hpp"
#include "remote/unforced_updates.hpp"
#include "repository/git_handles.hpp"

namespace git_client {
namespace {

bool maps_into_branches(git_remote* remote) {
    return any_fetch_refspec(remote, [](const git_refspec* spec) {
        const char* dst = git_refspec_dst(spec);
        return dst != nullptr && std::string_view(dst).starts_with("refs/heads/");
    });
}

// `head_target`: the branch HEAD names, which may not be born yet; null when detached.
bool checked_out(git_repository* repo, const std::string& refname, const char* head_target) {
    // An unborn branch has no reference to look up, so only this comparison can find it.
    if (head_target && refname == head_target) return true;
    GitPtr<git_reference> branch;
    if (git_reference_lookup(out_ptr(branch), repo, refname.c_str()) != 0) return false;
    // Covers linked work trees too, whose HEADs head_target does not show.
    return git_branch_is_checked_out(branch.get()) == 1;
}

// As git does, a fetch whose refspecs would move a branch that a work tree
// has checked out is refused whole: its files and index would no longer
// match the branch. Needs the connected remote's advertisement.
std::optional<std::string> checked_out_branch_in_the_way(git_repository* repo, git_remote* remote) {
    const git_remote_head** heads = nullptr;
    size_t count = 0;
    if (git_remote_ls(&heads, &count, remote) != 0) return std::nullopt;
    GitPtr<git_reference> head;
    // Kept as its own statement: out_ptr fills head when the full expression ends, so head.get()
    // is usable only from the next one.
    const bool has_head = git_reference_lookup(out_ptr(head), repo, "HEAD") == 0;
    const char* head_target = has_head ? git_reference_symbolic_target(head.get()) : nullptr;
    std::optional<std::string> in_the_way;
    for (size_t h = 0; h < count && !in_the_way; ++h) {
        any_fetch_refspec(remote, [&](const git_refspec* spec) {
            if (!git_refspec_src_matches(spec, heads[h]->name)) return false;
            GitBuf dst;
            if (git_refspec_transform(&dst.buf, spec, heads[h]->name) != 0) return false;
            if (!dst.str().starts_with("refs/heads/") || !checked_out(repo, dst.str(), head_target)) return false;
            in_the_way = dst.str();
            return true;
        });
    }
    return in_the_way;
}

// Shared by the credential and update callbacks of one fetch.
struct FetchPayload {
    CredentialAttempts attempts;
    git_credential_acquire_cb credentials = nullptr;  // the transports' own
    UnforcedUpdates updates;
    std::vector<std::string> created_tags;
};

int fetch_credentials(git_credential** out, const char* url, const char* username_from_url,
                      unsigned int allowed_types, void* payload) {
    auto* state = static_cast<FetchPayload*>(payload);
    // The transports' callback gets the attempts record as its payload, not the whole
    // FetchPayload.
    return state->credentials(out, url, username_from_url, allowed_types, &state->attempts);
}

int fetch_update_tips(const char* refname, const git_oid* old, const git_oid* now, void* payload) {
    auto* state = static_cast<FetchPayload*>(payload);
    check_unforced_update(state->updates, refname, old, now);
    // A zero old id means the reference did not exist before, so a tag that merely moved is not
    // recorded and cannot be dropped later.
    if (refname && old && git_oid_is_zero(old) && std::string_view(refname).starts_with("refs/tags/"))
        state->created_tags.push_back(refname);
    // A nonzero return would abort the fetch; refused updates are reported by fetch_remote once
    // the others are done.
    return 0;
}

// Tags that tag following made, not a configured refspec.
std::vector<std::string> followed_tags(git_remote* remote, const std::vector<std::string>& created) {
    std::vector<std::string> followed;
    for (const std::string& name : created) {
        const bool named = any_fetch_refspec(
            remote, [&](const git_refspec* spec) { return git_refspec_dst_matches(spec, name.c_str()) != 0; });
        if (!named) followed.push_back(name);
    }
    return followed;
}

Expected<void, RemoteError> fetch_remote(git_repository* repo, const std::string& name) {
    GitPtr<git_remote> remote;
    if (int rc = git_remote_lookup(out_ptr(remote), repo, name.c_str()); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc));
    if (auto aimed = aim_remote(repo, remote.get(), GIT_DIRECTION_FETCH); !aimed) return aimed;

    // The callbacks reach this through a raw pointer, and it borrows repo and remote, so it must
    // outlive the network call and be destroyed before remote.
    FetchPayload payload;
    payload.updates.repo = repo;
    payload.updates.remote = remote.get();
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    options.callbacks.credentials = fetch_credentials;
    options.callbacks.update_tips = fetch_update_tips;
    options.callbacks.payload = &payload;

    GitStrArray refspecs;
    if (int rc = git_remote_get_fetch_refspecs(&refspecs.arr, remote.get()); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc));

    const bool check_branches = !git_repository_is_bare(repo) && maps_into_branches(remote.get());
    // libgit2 prunes after it has written the new references, so a branch
    // renamed onto the path of a pruned one (a -> a/b) fails; git prunes first.
    const bool prune_first = git_remote_prune_refs(remote.get()) == 1;
    const char* url = git_remote_url(remote.get());
    const bool follow_local_tags =
        url && local_remote_path(url) && git_remote_autotag(remote.get()) == GIT_REMOTE_DOWNLOAD_TAGS_AUTO;
    std::vector<std::string> tags_here;
    std::optional<std::string> in_the_way;
    auto fetched = run_network_call(repo, [&](const NetworkEntry& network) {
        // The table is only available inside this call, and the callback must be set before
        // connecting, which may already ask for credentials.
        payload.credentials = network.credential_callback;
        // Without one of these needs, git_remote_fetch makes the connection itself.
        if (check_branches || prune_first || follow_local_tags) {
            // The fetch below goes on over this connection.
            if (int rc = git_remote_connect(remote.get(), GIT_DIRECTION_FETCH, &options.callbacks, &options.proxy_opts,
                                            &options.custom_headers);
                rc != 0)
                return rc;
            if (check_branches) in_the_way = checked_out_branch_in_the_way(repo, remote.get());
            // Stops before anything is pruned or downloaded. Returning 0 makes the network call
            // count as a success, so the refusal travels in in_the_way alone.
            if (in_the_way) {
                git_remote_disconnect(remote.get());
                return 0;
            }
            if (prune_first) {
                if (int rc = git_remote_prune(remote.get(), &options.callbacks); rc != 0) return rc;
            }
            if (follow_local_tags) tags_here = tags_already_here(repo, remote.get());
        }
        return git_remote_fetch(remote.get(), &refspecs.arr, &options, nullptr);
    });
    // Must be tested apart from fetched, which holds no error in this case.
    if (in_the_way)
        return unexpected(
            RemoteError::message("refusing to fetch into branch " + *in_the_way + ", which is checked out"));
    // Runs even if the fetch failed, since tags may have been created before the error.
    if (follow_local_tags)
        drop_tags_off_fetched_history(repo, followed_tags(remote.get(), payload.created_tags), tags_here);
    // A transfer that worked still fails as a whole if an update was refused; a network error
    // takes precedence over the refused list.
    if (fetched && !payload.updates.refused.empty()) {
        std::string refused;
        for (const auto& update : payload.updates.refused) refused += (refused.empty() ? "" : ", ") + update;
        return unexpected(RemoteError::message("rejected " + refused));
    }
    return fetched;
}

}  // namespace

// Returns the name of the remote used, which matters when the caller requested none. Only errors
// from the fetch itself get the "git fetch <name>" context.
Expected<std::string, RemoteError> fetch(const std::string& path, const std::optional<std::string>& requested) {
    auto repo = open_remote_repository(path);
    if (!repo) return unexpected(std::move(repo.error()));
    auto name = choose_remote(repo->get(), requested);
    if (!name) return unexpected(std::move(name.error()));
    if (auto fetched = fetch_remote(repo->get(), *name); !fetched)
        return unexpected(std::move(fetched.error()).context("git fetch " + *name));
    return std::move(*name);
}

}  // namespace git_client
