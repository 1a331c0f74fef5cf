#pragma once
// The smart subtransport that carries one Git service over an SSH session.
#include <git2.h>
#include <git2/sys/transport.h>

#include <optional>
#include <string>

namespace git_client {

// libgit2's git_smart_subtransport_cb; `param` points to the default user
// (std::optional<std::string>, from credential.username), copied at once.
int create_ssh_subtransport(git_smart_subtransport** out, git_transport* owner, void* param);

}  // namespace git_client
