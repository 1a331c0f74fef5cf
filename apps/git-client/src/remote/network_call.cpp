#include "remote/network_call.hpp"

#include "repository/git_handles.hpp"
#include "transport/network_config.hpp"
#include "transport/registration.hpp"

namespace git_client {

Expected<void, RemoteError> run_network_call(git_repository* repo, const std::function<int()>& call) {
    GitPtr<git_config> config;
    if (int rc = git_repository_config(out_ptr(config), repo); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc));
    if (auto registered = register_transports(); !registered)
        return unexpected(RemoteError::message(registered.error()));
    int rc = 0;
    {
        NetworkConfigContext context(config.get());
        rc = call();
    }
    if (rc != 0) return unexpected(RemoteError::from_libgit2(rc));
    return {};
}

}  // namespace git_client
