#pragma once
// The smart-HTTP transport factory that transport registration installs for
// "http" and "https" (libgit2's git_transport_cb signature).
#include <git2.h>
#include <git2/sys/transport.h>

namespace git_client {

int http_transport_factory(git_transport** out, git_remote* owner, void* param);

}  // namespace git_client
