#pragma once
// The SSH transport factory that registration installs for "ssh", "git+ssh"
// and "ssh+git" (libgit2's git_transport_cb signature). libgit2 also routes
// scp-like addresses (host:path) here.
#include <git2.h>
#include <git2/sys/transport.h>

namespace git_client {

int ssh_transport_factory(git_transport** out, git_remote* owner, void* param);

}  // namespace git_client
