#pragma once
// What every fetch and push needs around libgit2's network call: the
// transports (loaded and registered once), and this thread's configuration
// context.
#include <git2.h>

#include <functional>

#include "remote/remote_error.hpp"
#include "repository/expected.hpp"
#include "transport/network_entry.hpp"

namespace git_client {

// Reads the repository's configuration, makes sure the transports are loaded
// and registered, then runs `call` (a libgit2 call returning its error code,
// given the transports' table for its callbacks) with the configuration
// installed as this thread's network context; the context is removed again
// when `call` returns.
Expected<void, RemoteError> run_network_call(git_repository* repo,
                                             const std::function<int(const NetworkEntry&)>& call);

}  // namespace git_client
