#pragma once
// Small repositories and helpers shared by the application tests.
#include <filesystem>
#include <memory>
#include <string>

#include "app/git_client_app.hpp"
#include "app/start_environment.hpp"
#include "app/startup.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

namespace app_test {

// A repository with one commit of tracked.txt and README.md.
inline void make_base_repo(const std::filesystem::path& dir) {
    test_support::git_init(dir);
    test_support::commit_file(dir, "tracked.txt", "one\ntwo\nthree\n", "Initial commit");
    test_support::commit_file(dir, "README.md", "# readme\n", "Add readme");
}

// The application opened on the repository at `dir`, as start-up opens one.
inline std::unique_ptr<git_client::GitClientApp> open_app(const std::filesystem::path& dir) {
    auto snapshot = git_client::load_snapshot(dir.string());
    if (!snapshot) return nullptr;
    auto app = std::make_unique<git_client::GitClientApp>(std::move(*snapshot));
    app->repository_path = git_client::resolve_working_directory(dir.string());
    return app;
}

// The program's messages in English, as the tests read them.
inline void install_english() { (void)vesk_ui::I18nManager::install(git_client::localisation_bundles(), "en-US"); }

// `git status --porcelain` of the repository.
inline std::string porcelain(const std::filesystem::path& dir) {
    return test_support::git(dir, {"status", "--porcelain"});
}

}  // namespace app_test
