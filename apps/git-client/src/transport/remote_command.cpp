/*
 * Builds the shell command that runs a Git service on the SSH server for a given repository path.
 */
#include "transport/remote_command.hpp"

namespace git_client {

const char* remote_program_for(git_smart_service_t service) {
    switch (service) {
        case GIT_SERVICE_UPLOADPACK_LS:
        case GIT_SERVICE_UPLOADPACK:
            return "git-upload-pack";
        case GIT_SERVICE_RECEIVEPACK_LS:
        case GIT_SERVICE_RECEIVEPACK:
            break;
    }
    return "git-receive-pack";
}

std::string remote_command_line(git_smart_service_t service, std::string_view repository_path) {
    std::string line = remote_program_for(service);
    line += " '";
    for (char c : repository_path) {
        // A quote cannot be escaped within single quotes, so the string is closed, an escaped
        // quote added, and reopened: a'b becomes 'a'\''b'.
        if (c == '\'')
            line += "'\\''";
        else
            line += c;
    }
    line += '\'';
    return line;
}

}  // namespace git_client
