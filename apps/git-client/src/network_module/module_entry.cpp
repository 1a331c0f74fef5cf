// The network transports' module: its one exported function hands out their
// table; everything else in it stays private to it.
#include "transport/network_entry.hpp"

// Named as the loader's kNetworkModuleEntryPoint.
extern "C" __attribute__((visibility("default"))) const git_client::NetworkEntry* git_client_network_entry_v1() {
    return &git_client::linked_network_entry();
}
