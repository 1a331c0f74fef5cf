/*
 * Turns environment variables and a start path into plain values for start-up. The text readers
 * build on one another: the switch test and the start settings go through the UTF-8 filter, while
 * the presence test looks at the raw variable.
 */
#include "app/start_environment.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "repository/open_repository.hpp"
#include "repository/utf8.hpp"

namespace git_client {

std::optional<std::string> env_text(const char* name) { return utf8_or_none(std::getenv(name)); }

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

bool env_switch_on(const char* name) {
    const auto value = env_text(name);
    return value && !value->empty() && *value != "0";
}

StartEnvironment read_start_environment() {
    StartEnvironment env;
    if (const auto screen = env_text("GIT_CLIENT_SCREEN")) {
        // Any other text, the empty string included, keeps the default screen.
        if (*screen == "history") env.screen = Screen::History;
        if (*screen == "panels") env.screen = Screen::Branches;
    }
    // Being set is enough here, so "0" turns this on, unlike the switch read next.
    env.split = env_text("GIT_CLIENT_SPLIT").has_value();
    env.flap_open = env_switch_on("GIT_CLIENT_FLAP_OPEN");
    return env;
}

std::string resolve_working_directory(const std::string& path) {
    auto workdir = repository_workdir(path);
    if (!workdir) return path;
    // "/a/b/" becomes "/a/b"; the size test in the loop keeps a lone "/" whole.
    std::string resolved = std::move(*workdir);
    while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    return resolved;
}

std::optional<std::string> current_directory_text() {
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return utf8_lossy(cwd.native());
}

}  // namespace git_client
