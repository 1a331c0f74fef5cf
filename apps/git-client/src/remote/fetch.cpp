#include "remote/remote_operations.hpp"

#include "http_transport/credentials.hpp"
#include "remote/network_call.hpp"
#include "remote/remote_repository.hpp"
#include "remote/remote_urls.hpp"
#include "repository/git_handles.hpp"

namespace git_client {
namespace {

Expected<void, RemoteError> fetch_remote(git_repository* repo, const std::string& name) {
    GitPtr<git_remote> remote;
    if (int rc = git_remote_lookup(out_ptr(remote), repo, name.c_str()); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc));
    if (auto aimed = aim_remote(repo, remote.get(), GIT_DIRECTION_FETCH); !aimed) return aimed;

    CredentialAttempts attempts;
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    options.callbacks.payload = &attempts;

    GitStrArray refspecs;
    if (int rc = git_remote_get_fetch_refspecs(&refspecs.arr, remote.get()); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc));

    return run_network_call(repo, [&](const NetworkEntry& network) {
        options.callbacks.credentials = network.credential_callback;
        return git_remote_fetch(remote.get(), &refspecs.arr, &options, nullptr);
    });
}

}  // namespace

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
