#pragma once
// The per-thread configuration context that the transport factories read.
// The remote worker installs the repository's configuration around the
// libgit2 fetch or push call; factories called by libgit2 on that thread
// read it through current_network_config().
#include <git2.h>

#include <string>
#include <variant>

#include "repository/git_handles.hpp"

namespace git_client {

// Installs `config` (borrowed, must outlive the guard) as this thread's
// context; the previous context is restored on destruction.
class NetworkConfigContext {
public:
    explicit NetworkConfigContext(git_config* config);
    ~NetworkConfigContext();
    NetworkConfigContext(const NetworkConfigContext&) = delete;
    NetworkConfigContext& operator=(const NetworkConfigContext&) = delete;

private:
    git_config* previous_;
};

// A read-only snapshot of this thread's context configuration, or the error
// text "network operation has no repository context".
std::variant<GitPtr<git_config>, std::string> current_network_config();

}  // namespace git_client
