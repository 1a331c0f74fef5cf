#pragma once
// One-time registration of the program's own Git transports with libgit2.
#include <string>

#include "repository/expected.hpp"

namespace git_client {

// Registers the HTTP factory for "http" and "https", then the SSH factory for
// "ssh", "git+ssh" and "ssh+git". Runs only once per process; later calls
// return the stored result (the first registration error's text).
Expected<void, std::string> register_transports();

}  // namespace git_client
