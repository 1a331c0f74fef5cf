/*
 * Builds a libgit2 smart transport for an SSH remote. The factory loads the network configuration,
 * refuses to go on when another SSH command is set there or in the environment, and hands the
 * configured user name to create_ssh_subtransport. Failures set libgit2's error message and return
 * -1.
 */
#include "transport/ssh_factory.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "transport/network_config.hpp"
#include "transport/ssh_subtransport.hpp"

namespace git_client {
namespace {

int fail(const std::string& message) {
    git_error_set_str(GIT_ERROR_NET, message.c_str());
    return -1;
}

bool config_has_value(git_config* config, const char* key) {
    git_config_entry* entry = nullptr;
    if (git_config_get_entry(&entry, config, key) != 0 || !entry) return false;
    git_config_entry_free(entry);
    return true;
}

std::optional<std::string> config_string(git_config* config, const char* key) {
    git_config_entry* entry = nullptr;
    if (git_config_get_entry(&entry, config, key) != 0 || !entry) return std::nullopt;
    std::optional<std::string> value;
    if (entry->value) value = std::string(entry->value);
    git_config_entry_free(entry);
    return value;
}

}  // namespace

int ssh_transport_factory(git_transport** out, git_remote* owner, void*) {
    *out = nullptr;
    auto config = current_network_config();
    if (auto* error = std::get_if<std::string>(&config)) return fail(*error);
    // Borrowed from `config`, which must stay in scope for as long as `cfg` is read.
    git_config* cfg = std::get<GitPtr<git_config>>(config).get();

    // Another SSH program would bypass our host-key and agent rules.
    if (config_has_value(cfg, "core.sshCommand") || std::getenv("GIT_SSH_COMMAND") ||
        std::getenv("GIT_SSH"))
        return fail("custom SSH commands are unsupported by the built-in SSH transport");

    std::optional<std::string> default_user = config_string(cfg, "credential.username");
    // The 0 marks a stateful connection, so one stream serves both listing and negotiation.
    // `default_user` is a local, which works because the subtransport copies it while
    // git_transport_smart runs.
    git_smart_subtransport_definition definition{create_ssh_subtransport, 0, &default_user};
    return git_transport_smart(out, owner, &definition);
}

}  // namespace git_client
