#include "app/startup.hpp"

#include "repository/open_repository.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/headless_modes.hpp"
#include "app/script_mode.hpp"
#include "app/setting_dispatch.hpp"
#include "app/start_environment.hpp"
#include "framework/persist/document.hpp"
#include "repository/sample_repository.hpp"

namespace git_client {

std::vector<vesk_ui::i18n::Bundle> localisation_bundles() {
    return {
        {"en-US",
         "git-remote-running = Working with remote…\n"
         "git-remote-busy = Wait for the current remote operation to finish.\n"
         "git-remote-worker-stopped = The remote worker stopped unexpectedly. Check repository state before "
         "retrying.\n"},
        {"de-DE",
         "git-remote-running = Remote-Vorgang läuft…\n"
         "git-remote-busy = Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist.\n"
         "git-remote-worker-stopped = Der Remote-Prozess wurde unerwartet beendet. Prüfe den Repository-Zustand "
         "vor einem erneuten Versuch.\n"},
    };
}

std::vector<std::string> start_scenes() { return {"changes", "split", "history", "branches", "commit", "discard", "empty"}; }

namespace {

// The sample's history was written as seen two hours after its newest
// commit; it is moved to today so that its ages read as written.
RepoSnapshot sample_as_of_now() {
    constexpr std::int64_t kWrittenAt = 1719757200;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    RepoSnapshot sample = sample_snapshot();
    for (CommitRow& commit : sample.commits) commit.time += now - kWrittenAt;
    return sample;
}

}  // namespace

std::unique_ptr<GitClientApp> build_initial_state() {
    if (env_switch_on("GIT_CLIENT_SAMPLE")) return std::make_unique<GitClientApp>(sample_as_of_now());
    const auto repo_env = env_text("GIT_CLIENT_REPO");
    std::string path = repo_env ? *repo_env : current_directory_text().value_or(".");
    // An empty path names no repository (it must not fall back to the current directory).
    if (!path.empty()) path = resolve_working_directory(path);
    auto loaded = path.empty() ? std::nullopt : load_snapshot(path);
    if (loaded) {
        auto app = std::make_unique<GitClientApp>(std::move(*loaded));
        app->repository_path = path;
        return app;
    }
    auto app = GitClientApp::no_repository_state();
    if (auto cwd = current_directory_text()) app->path_input.set_text(*cwd);
    // A repository that is there but refused for its owner is named as such.
    if (!path.empty()) {
        if (auto refused = open_repository(path);
            !refused && refused.error().cause && refused.error().cause->code == GIT_EOWNER)
            app->status_message = refused.error().message;
    }
    return app;
}

std::unique_ptr<GitClientApp> build_scene_state(const std::optional<std::string>& scene) {
    if (scene == "empty") return GitClientApp::no_repository_state();
    auto app = build_initial_state();
    if (!scene) return app;
    if (*scene == "split") {
        app->settings.split = true;
        app->layout_forced = true;
    } else if (*scene == "history") {
        app->set_screen(Screen::History);
    } else if (*scene == "branches") {
        app->set_screen(Screen::Branches);
    } else if (*scene == "commit") {
        app->commit_input.set_text("Flush the blur pass before presenting");
    } else if (*scene == "discard") {
        app->pending_discard = PendingDiscard::file();
    }
    return app;
}

namespace {

void set_env_or_die(const char* name) {
    if (::setenv(name, "1", 1) != 0) {
        std::perror("setenv");
        std::exit(1);
    }
}

}  // namespace

std::unique_ptr<GitClientApp> apply_start_environment(bool force_pane_open, const std::optional<std::string>& scene) {
    if (!env_present("GIT_CLIENT_REPO")) set_env_or_die("GIT_CLIENT_SAMPLE");
    if (force_pane_open) set_env_or_die("GIT_CLIENT_FLAP_OPEN");
    return build_scene_state(scene);
}

void setup_app(vesk_ui::App& app) {
    app.set_window_title(kWindowTitle);
    register_setting_handler(app.action_registry_mut());
}

vesk_ui::launch::LaunchDescriptor launch_descriptor() {
    vesk_ui::launch::LaunchDescriptor d;
    d.app_id = kAppId;
    d.display_name = kWindowTitle;
    d.options = {"--stage-commit", "--shots-narrow", "--semantic-tree"};
    d.switches = {"--no-verify"};
    d.step_options = script_step_options();
    d.scenes = start_scenes();
    d.make_app = []() -> std::unique_ptr<vesk_ui::Application> { return build_initial_state(); };
    d.make_app_for_launch = [](const vesk_ui::launch::LaunchArgs& args) -> std::unique_ptr<vesk_ui::Application> {
        return apply_start_environment(false, args.scene());
    };
    d.setup_app = setup_app;
    d.handle_command_line = handle_command_line;
    d.window_size = [] { return vesk_ui::Size{1280.0, 800.0}; };
    d.quit_on_last_window_closed = [] { return true; };
    d.persist_open = vesk_ui::persist::open;
    d.flags = vesk_ui::launch::LaunchFlags{1, 0, 1, 1};
    return d;
}

}  // namespace git_client
