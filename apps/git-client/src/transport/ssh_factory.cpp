#include "transport/ssh_factory.hpp"

namespace git_client {

int ssh_transport_factory(git_transport** out, git_remote*, void*) {
    *out = nullptr;
    git_error_set_str(GIT_ERROR_NET, "SSH transport is not available yet");
    return -1;
}

}  // namespace git_client
