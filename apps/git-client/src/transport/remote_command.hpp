#pragma once
// The command line run on the SSH server for one Git service.
#include <git2.h>
#include <git2/sys/transport.h>

#include <string>
#include <string_view>

namespace git_client {

// "git-upload-pack" for the two upload-pack services, else "git-receive-pack".
const char* remote_program_for(git_smart_service_t service);

// The program, a blank, and the path in single quotes; each quote inside the
// path becomes '\'' so the remote shell sees the path unchanged.
std::string remote_command_line(git_smart_service_t service, std::string_view repository_path);

}  // namespace git_client
