/*
 * Keeps one borrowed configuration pointer per thread: a guard installs it and later puts the
 * previous one back, so guards must be destroyed in reverse order, on the thread that made them.
 */
#include "transport/network_config.hpp"

namespace git_client {
namespace {
thread_local git_config* t_current_config = nullptr;
}

NetworkConfigContext::NetworkConfigContext(git_config* config) : previous_(t_current_config) {
    t_current_config = config;
}

NetworkConfigContext::~NetworkConfigContext() { t_current_config = previous_; }

std::variant<GitPtr<git_config>, std::string> current_network_config() {
    static const std::string kNoContext = "network operation has no repository context";
    if (!t_current_config) return kNoContext;
    GitPtr<git_config> snapshot;
    // The snapshot keeps its values even if the live configuration is written to afterwards.
    if (git_config_snapshot(out_ptr(snapshot), t_current_config) != 0) {
        const git_error* e = git_error_last();
        return std::string(e && e->message ? e->message : "cannot read repository configuration");
    }
    return snapshot;
}

}  // namespace git_client
