#pragma once
// Loads the network transports from their module beside the program, the
// first time a fetch or push asks for them.
#include <string>

#include "transport/network_entry.hpp"

namespace git_client {

// The module's file name, in the program's own folder.
inline constexpr const char* kNetworkModuleFile = "git-client-network.so";

// The name of the module's one entry point; the number changes whenever the
// table does, so a module from another build is refused, not misread.
inline constexpr const char* kNetworkModuleEntryPoint = "git_client_network_entry_v1";

// Loads the module at `path` and takes its table, once per process: once a
// module is loaded, every later call returns its table. Fails with a text
// naming the file and what went wrong.
Expected<const NetworkEntry*, std::string> load_network_module(const std::string& path);

}  // namespace git_client
