#pragma once
// The smart HTTP subtransport in RPC mode: one HTTP request per libgit2
// stream, one deadline and one set of credentials per fetch or push.
#include <git2.h>
#include <git2/sys/transport.h>

#include <vector>

#include "http_transport/credential_scope.hpp"
#include "http_transport/http_client.hpp"

namespace git_client {

// Creates the subtransport for `owner`; it takes the client and scopes.
int create_http_subtransport(git_smart_subtransport** out, git_transport* owner, HttpClient client,
                             std::vector<CredentialScope> scopes);

}  // namespace git_client
