#pragma once
// What the rest of the program uses of the network transports, as one table.
// The program proper loads the transports (and libcurl, libssh and what they
// pull in) only when its first fetch or push starts, so a start that never
// goes to the network does not pay for loading them; programs that link the
// transports directly get the same table without loading anything.
#include <git2.h>

#include <string>

#include "repository/expected.hpp"

namespace git_client {

struct NetworkEntry {
    // Registers the program's transports with libgit2 (once per process).
    Expected<void, std::string> (*register_transports)();
    // libgit2's credential callback; its payload is a CredentialAttempts.
    git_credential_acquire_cb credential_callback;
    // Installs `config` as this thread's network configuration until the
    // returned context is handed to leave_config.
    void* (*enter_config)(git_config* config);
    void (*leave_config)(void* context);
};

// The table of the transports this process uses, or why they cannot be had.
Expected<const NetworkEntry*, std::string> network_entry();

// The table filled from the transports' own functions.
const NetworkEntry& linked_network_entry();

}  // namespace git_client
