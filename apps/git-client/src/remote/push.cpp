#include "remote/remote_operations.hpp"

#include "http_transport/credentials.hpp"
#include "remote/network_call.hpp"
#include "remote/remote_repository.hpp"
#include "remote/remote_urls.hpp"
#include "repository/git_handles.hpp"
#include "repository/hooks.hpp"
#include "repository/oid_text.hpp"

namespace git_client {
namespace {

// Shared by the credential and reference-update callbacks of one push.
struct PushPayload {
    CredentialAttempts attempts;
    git_credential_acquire_cb credentials = nullptr;  // the transports' own
    std::optional<std::string> rejection;
    git_repository* repo = nullptr;
    std::string remote_name;
    std::string remote_url;
    std::optional<std::string> hook_refusal;
    std::string remote_messages;  // what the server printed (its hooks' output), the latest part
};

constexpr std::size_t kKeptRemoteMessages = 16 * 1024;

int push_sideband(const char* text, int length, void* payload) {
    auto* state = static_cast<PushPayload*>(payload);
    if (text && length > 0) state->remote_messages.append(text, static_cast<std::size_t>(length));
    if (state->remote_messages.size() > kKeptRemoteMessages)
        state->remote_messages.erase(0, state->remote_messages.size() - kKeptRemoteMessages);
    return 0;
}

// The server's last lines, marked as git marks them.
std::string remote_says(std::string messages) {
    for (char& c : messages)
        if (c == '\r') c = '\n';
    std::string shown;
    const std::string tail = output_tail(messages);
    for (std::size_t begin = 0; begin < tail.size();) {
        std::size_t end = tail.find('\n', begin);
        if (end == std::string::npos) end = tail.size();
        if (end > begin) shown += (shown.empty() ? "remote: " : "\nremote: ") + tail.substr(begin, end - begin);
        begin = end + 1;
    }
    return shown;
}

// libgit2 gives all callbacks the same payload pointer, but the transports' callback works on a
// CredentialAttempts, so this one unpacks it.
int push_credentials(git_credential** out, const char* url, const char* username_from_url,
                     unsigned int allowed_types, void* payload) {
    auto* state = static_cast<PushPayload*>(payload);
    return state->credentials(out, url, username_from_url, allowed_types, &state->attempts);
}

// A status message from the server means the reference was rejected.
int push_update_reference(const char* refname, const char* status, void* payload) {
    // A null status means the server accepted the reference.
    if (!status) return 0;
    auto* state = static_cast<PushPayload*>(payload);
    if (!state->rejection)
        state->rejection = std::string("remote rejected ") + (refname ? refname : "") + ": " + status;
    return GIT_EUSER;
}

// pre-push runs once the remote's references are known and before anything
// is sent, with git's arguments and one line per reference on its input.
int push_negotiation(const git_push_update** updates, size_t count, void* payload) {
    auto* state = static_cast<PushPayload*>(payload);
    // Pushing topic gives "refs/heads/topic <new id> refs/heads/topic <old id>": local name and id
    // first, then the remote's. This is why dst comes before src below.
    std::string lines;
    for (size_t i = 0; i < count; ++i) {
        const git_push_update* u = updates[i];
        // libgit2's src and dst ids are the remote reference's current and next value.
        lines += std::string(u->src_refname ? u->src_refname : "") + " " + oid_hex(u->dst) + " " +
                 (u->dst_refname ? u->dst_refname : "") + " " + oid_hex(u->src) + "\n";
    }
    auto outcome = run_hook(state->repo, {"pre-push", {state->remote_name, state->remote_url}, lines, {}});
    if (!outcome.failed()) return 0;
    state->hook_refusal = outcome.message;
    return GIT_EUSER;
}

// libgit2's transport for local paths writes the objects and references
// straight into the other repository, so none of the hooks git's
// receive-pack runs there would run: refuse rather than skip them.
std::optional<std::string> skipped_receive_hook(const std::string& url) {
    const std::optional<std::string> path = local_remote_path(url);
    if (!path) return std::nullopt;
    GitPtr<git_repository> target;
    if (git_repository_open_ext(out_ptr(target), path->c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
        return std::nullopt;  // the push itself reports what is wrong there
    for (const char* hook : {"pre-receive", "update", "proc-receive", "reference-transaction", "post-receive",
                             "post-update"}) {
        if (hook_present(target.get(), hook))
            return "the repository at " + *path + " has a " + hook +
                   " hook, which a push to a local path cannot run; push to it over SSH or HTTP, or with git";
    }
    return std::nullopt;
}

Expected<void, RemoteError> push_branch(git_repository* repo, const std::string& remote_name,
                                        const std::string& branch) {
    GitPtr<git_remote> remote;
    if (int rc = git_remote_lookup(out_ptr(remote), repo, remote_name.c_str()); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc));

    PushPayload payload;
    payload.repo = repo;
    payload.remote_name = remote_name;
    const char* url = git_remote_pushurl(remote.get());
    if (!url) url = git_remote_url(remote.get());
    payload.remote_url = url ? url : "";
    if (auto aimed = aim_remote(repo, remote.get(), GIT_DIRECTION_PUSH); !aimed) return aimed;
    if (const char* aimed_url = git_remote_url(remote.get())) {
        if (auto refusal = skipped_receive_hook(aimed_url)) return unexpected(RemoteError::message(*refusal));
    }
    git_push_options options = GIT_PUSH_OPTIONS_INIT;
    options.callbacks.credentials = push_credentials;
    options.callbacks.push_update_reference = push_update_reference;
    options.callbacks.push_negotiation = push_negotiation;
    options.callbacks.sideband_progress = push_sideband;
    options.callbacks.payload = &payload;

    std::string refspec = "refs/heads/" + branch + ":refs/heads/" + branch;
    char* refspec_ptr = refspec.data();
    const git_strarray refspecs{&refspec_ptr, 1};

    auto pushed = run_network_call(repo, [&](const NetworkEntry& network) {
        payload.credentials = network.credential_callback;
        return git_remote_push(remote.get(), &refspecs, &options);
    });
    if (payload.hook_refusal) return unexpected(RemoteError::message(*payload.hook_refusal));
    if (payload.rejection) {
        // A server hook that declines says why in its output, as git shows it.
        const std::string said = remote_says(payload.remote_messages);
        return unexpected(RemoteError::message(said.empty() ? *payload.rejection : *payload.rejection + ":\n" + said));
    }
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
    // The context names both remote and branch, as in "git push origin topic".
    if (auto pushed = push_branch(repo, *name, branch); !pushed)
        return unexpected(std::move(pushed.error()).context("git push " + *name + " " + branch));
    return {};
}

}  // namespace git_client
