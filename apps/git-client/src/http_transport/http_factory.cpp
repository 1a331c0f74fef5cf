#include "http_transport/http_factory.hpp"

namespace git_client {

// Placeholder until the smart-HTTP transport exists: refuse clearly.
int http_transport_factory(git_transport** out, git_remote*, void*) {
    *out = nullptr;
    git_error_set_str(GIT_ERROR_NET, "HTTP transport is not available yet");
    return -1;
}

}  // namespace git_client
