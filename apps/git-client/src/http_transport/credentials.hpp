#pragma once
// Credentials for transports other than our own HTTP and SSH ones: the
// callback handed to libgit2 in the fetch and push remote callbacks.
#include <git2.h>

namespace git_client {

// What the callback already tried during one fetch or push. Each kind is
// offered at most once, so a server that keeps refusing ends the operation
// instead of looping.
struct CredentialAttempts {
    bool user_pass = false;
    bool ssh_key = false;
    bool username = false;
    bool default_cred = false;
};

// libgit2's git_credential_acquire_cb. `payload` must point to a
// CredentialAttempts that lives for the whole operation (a fresh one per
// fetch or push); without one nothing is offered. The configuration is read
// from this thread's NetworkConfigContext.
int credential_callback(git_credential** out, const char* url, const char* username_from_url,
                        unsigned int allowed_types, void* payload);

}  // namespace git_client
