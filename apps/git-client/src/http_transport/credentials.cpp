#include "http_transport/credentials.hpp"

#include <string>

namespace git_client {
namespace {
constexpr const char* kNoCredentials = "authentication failed: configure a Git credential helper or SSH agent";

int refuse() {
    git_error_set_str(GIT_ERROR_NET, kNoCredentials);
    return GIT_EUSER;
}
}  // namespace

int credential_callback(git_credential** out, const char*, const char* username_from_url,
                        unsigned int allowed_types, void* payload) {
    *out = nullptr;
    auto* tried = static_cast<CredentialAttempts*>(payload);
    if (!tried) return refuse();
    if ((allowed_types & GIT_CREDENTIAL_SSH_KEY) && !tried->ssh_key) {
        tried->ssh_key = true;
        if (username_from_url && *username_from_url)
            return git_credential_ssh_key_from_agent(out, username_from_url);
    }
    if ((allowed_types & GIT_CREDENTIAL_DEFAULT) && !tried->default_cred) {
        tried->default_cred = true;
        return git_credential_default_new(out);
    }
    return refuse();
}

}  // namespace git_client
