/*
 * Wraps a libgit2 network call in the setup it needs. Configuration, module and transports are
 * made ready in that order, and a failure in one returns before the call runs. Only then is the
 * configuration installed, for the length of the call.
 */
#include "remote/network_call.hpp"

#include "repository/git_handles.hpp"

namespace git_client {
namespace {

// This thread's network configuration for as long as it lives.
class ConfigScope {
public:
    ConfigScope(const NetworkEntry& entry, git_config* config) : entry_(entry), context_(entry.enter_config(config)) {}
    // Hands back the pointer enter_config returned; a copied scope would leave the same context
    // twice, hence the deleted copies.
    ~ConfigScope() { entry_.leave_config(context_); }
    ConfigScope(const ConfigScope&) = delete;
    ConfigScope& operator=(const ConfigScope&) = delete;

private:
    const NetworkEntry& entry_;
    void* context_;
};

}  // namespace

Expected<void, RemoteError> run_network_call(git_repository* repo,
                                             const std::function<int(const NetworkEntry&)>& call) {
    GitPtr<git_config> config;
    if (int rc = git_repository_config(out_ptr(config), repo); rc != 0)
        return unexpected(RemoteError::from_libgit2(rc));
    auto entry = network_entry();
    if (!entry) return unexpected(RemoteError::message(entry.error()));
    if (auto registered = (*entry)->register_transports(); !registered)
        return unexpected(RemoteError::message(registered.error()));
    int rc = 0;
    {
        // Declared after config, so the context is removed before the configuration is freed.
        ConfigScope scope(**entry, config.get());
        rc = call(**entry);
    }
    if (rc != 0) return unexpected(RemoteError::from_libgit2(rc));
    return {};
}

}  // namespace git_client
