#pragma once
// The environment variables the program starts from, and how a start path
// becomes the repository's working directory.
#include <optional>
#include <string>

#include "app/git_client_app.hpp"

namespace git_client {

// The variable's value when it is set and valid UTF-8; absent otherwise.
std::optional<std::string> env_text(const char* name);
// Whether the variable is set at all, whatever its bytes.
bool env_present(const char* name);
// Set to a non-empty value other than "0".
bool env_switch_on(const char* name);

struct StartEnvironment {
    Screen screen = Screen::Changes;  // GIT_CLIENT_SCREEN: "history" or "panels"
    bool split = false;               // GIT_CLIENT_SPLIT set to anything
    bool flap_open = false;           // GIT_CLIENT_FLAP_OPEN switched on
};
StartEnvironment read_start_environment();

// The working directory of the repository found at or above `path` (without
// its final "/"), or `path` unchanged when there is none or it is bare.
std::string resolve_working_directory(const std::string& path);

// The current directory as text (invalid bytes replaced); absent when it cannot be read.
std::optional<std::string> current_directory_text();

}  // namespace git_client
