// The table for programs that link the transports: nothing to load.
#include "transport/network_entry.hpp"

namespace git_client {

Expected<const NetworkEntry*, std::string> network_entry() { return &linked_network_entry(); }

}  // namespace git_client
