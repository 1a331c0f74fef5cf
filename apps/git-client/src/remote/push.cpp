#include "remote/remote_operations.hpp"

#include "http_transport/credentials.hpp"
#include "remote/network_call.hpp"
#include "remote/remote_repository.hpp"
#include "repository/git_handles.hpp"

namespace git_client {
namespace {

// Shared by the credential and reference-update callbacks of one push.
struct PushPayload {
    CredentialAttempts attempts;
    std::optional<std::string> rejection;
};

int push_credentials(git_credential** out, const char* url, const char* username_from_url,
                     unsigned int allowed_types, void* payload) {
    return credential_callback(out, url, username_from_url, allowed_types,
                               &static_cast<PushPayload*>(payload)->attempts);
}

// A status message from the server means the reference was rejected.
int push_update_reference(const char* refname, const char* status, void* payload) {
    if (!status) return 0;
    auto* state = static_cast<PushPayload*>(payload);
    if (!state->rejection)
        state->rejection = std::string("remote rejected ") + (refname ? refname : "") + ": " + status;
    return GIT_EUSER;
}

Expected<void, RemoteError> push_branch(git_repository* repo, const std::string& remote_name,
                                        const std::string& branch) {
    GitPtr<git_remote> remote;
    if (int rc = git_remote_lookup(out_ptr(remote), repo, remote_name.c_str()); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc));

    PushPayload payload;
    git_push_options options = GIT_PUSH_OPTIONS_INIT;
    options.callbacks.credentials = push_credentials;
    options.callbacks.push_update_reference = push_update_reference;
    options.callbacks.payload = &payload;

    std::string refspec = "refs/heads/" + branch + ":refs/heads/" + branch;
    char* refspec_ptr = refspec.data();
    const git_strarray refspecs{&refspec_ptr, 1};

    auto pushed = run_network_call(repo, [&] { return git_remote_push(remote.get(), &refspecs, &options); });
    if (payload.rejection) return unexpected(RemoteError::message(*payload.rejection));
    return pushed;
}

}  // namespace

Expected<void, RemoteError> push(const std::string& path, const std::optional<std::string>& requested) {
    auto opened = open_remote_repository(path);
    if (!opened) return unexpected(std::move(opened.error()));
    git_repository* repo = opened->get();

    // Checked before any remote is contacted.
    GitPtr<git_reference> head;
    if (int rc = git_repository_head(out_ptr(head), repo); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc).context("no HEAD to push"));
    if (!git_reference_is_branch(head.get()))
        return unexpected(RemoteError::message("not on a branch — cannot push"));
    const std::string branch = git_reference_shorthand(head.get());

    auto name = choose_remote(repo, requested);
    if (!name) return unexpected(std::move(name.error()));
    if (auto pushed = push_branch(repo, *name, branch); !pushed)
        return unexpected(std::move(pushed.error()).context("git push " + *name + " " + branch));
    return {};
}

}  // namespace git_client
