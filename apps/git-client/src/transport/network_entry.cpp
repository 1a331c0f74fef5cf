/*
 * Fills the function table from the linked transports, hiding the configuration guard behind a
 * void pointer; what enter_config returns must go to leave_config once, on the same thread.
 */
#include "transport/network_entry.hpp"

#include "http_transport/credentials.hpp"
#include "transport/network_config.hpp"
#include "transport/registration.hpp"

namespace git_client {

const NetworkEntry& linked_network_entry() {
    static const NetworkEntry entry{
        register_transports,
        credential_callback,
        [](git_config* config) -> void* { return new NetworkConfigContext(config); },
        [](void* context) { delete static_cast<NetworkConfigContext*>(context); },
    };
    return entry;
}

}  // namespace git_client
