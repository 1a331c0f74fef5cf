/*
 * Answers libgit2's requests for credentials by trying the allowed kinds in a fixed order: helper
 * password, SSH agent key, user name, then the platform default. The flags in the payload persist
 * between calls, so a repeated request moves on to a kind not yet tried. When nothing is left, the
 * operation is refused with a message.
 */
#include "http_transport/credentials.hpp"

#include <openssl/crypto.h>

#include <string>

#include "http_transport/credential_fill.hpp"
#include "http_transport/credential_scope.hpp"
#include "http_transport/http_limits.hpp"
#include "transport/network_config.hpp"

namespace git_client {
namespace {

constexpr const char* kNoCredentials = "authentication failed: configure a Git credential helper or SSH agent";

// The message must be set here, since libgit2 passes GIT_EUSER through as the callback's own
// error.
int refuse() {
    git_error_set_str(GIT_ERROR_NET, kNoCredentials);
    return GIT_EUSER;
}

// Every failure, whether of configuration, scope or helper, becomes nullopt so that the callback
// can go on to another kind.
std::optional<Credentials> helper_credentials(const git_config* config, const char* url) {
    if (!config || !url) return std::nullopt;
    auto scope = credential_scope_for_url(config, url, false);
    if (!scope || !*scope) return std::nullopt;
    auto filled = fill_credentials(**scope, http_limits().credentials);
    if (!filled) return std::nullopt;
    return std::move(*filled);
}

std::optional<std::string> configured_username(const git_config* config) {
    if (!config) return std::nullopt;
    git_buf buf = GIT_BUF_INIT;
    std::optional<std::string> name;
    // Copied into a string because the buffer is released below.
    if (git_config_get_string_buf(&buf, config, "credential.username") == 0) name = std::string(buf.ptr, buf.size);
    else git_error_clear();
    git_buf_dispose(&buf);
    return name;
}

}  // namespace

int credential_callback(git_credential** out, const char* url, const char* username_from_url,
                        unsigned int allowed_types, void* payload) {
    *out = nullptr;
    auto* tried = static_cast<CredentialAttempts*>(payload);
    if (!tried) return refuse();
    auto config_or_error = current_network_config();
    auto* config_ptr = std::get_if<GitPtr<git_config>>(&config_or_error);
    // Borrowed from config_or_error, which has to stay alive for the rest of the call. It is null
    // when there is no configuration, and both helpers above accept that.
    const git_config* config = config_ptr ? config_ptr->get() : nullptr;
    const bool has_url_user = username_from_url && *username_from_url;

    if ((allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) && !tried->user_pass) {
        // Set before the attempt, so a helper that fails is not run again during the same
        // operation.
        tried->user_pass = true;
        if (auto creds = helper_credentials(config, url)) {
            const int rc = git_credential_userpass_plaintext_new(out, creds->username.c_str(), creds->password.c_str());
            // Wipes this function's copy of the password; libgit2 has made its own by now. The
            // result is held in rc so that the wipe comes before the return.
            OPENSSL_cleanse(creds->password.data(), creds->password.size());
            return rc;
        }
    }
    if ((allowed_types & GIT_CREDENTIAL_SSH_KEY) && !tried->ssh_key) {
        tried->ssh_key = true;
        // An agent key needs a user name, so without one in the URL the search falls through to
        // the next kind.
        if (has_url_user) return git_credential_ssh_key_from_agent(out, username_from_url);
    }
    if ((allowed_types & GIT_CREDENTIAL_USERNAME) && !tried->username) {
        tried->username = true;
        if (has_url_user) return git_credential_username_new(out, username_from_url);
        if (auto name = configured_username(config)) return git_credential_username_new(out, name->c_str());
    }
    if ((allowed_types & GIT_CREDENTIAL_DEFAULT) && !tried->default_cred) {
        tried->default_cred = true;
        return git_credential_default_new(out);
    }
    return refuse();
}

}  // namespace git_client
