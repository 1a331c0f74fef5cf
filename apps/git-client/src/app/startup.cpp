#include "app/startup.hpp"

#include "repository/open_repository.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <system_error>

#include "app/headless_modes.hpp"
#include "app/script_mode.hpp"
#include "app/setting_dispatch.hpp"
#include "app/start_environment.hpp"
#include "framework/persist/document.hpp"
#include "framework/wake.hpp"
#include "framework/widget/code_editor/syntax.hpp"
#include "repository/cancellable_load.hpp"
#include "repository/sample_repository.hpp"
#include "views/text_faces.hpp"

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

namespace {

// Where start-up looks, read from the environment on the calling thread.
struct StartPlace {
    bool sample = false;
    std::string path;  // empty names no repository
};

StartPlace start_place() {
    StartPlace place;
    place.sample = env_switch_on("GIT_CLIENT_SAMPLE");
    // A path's bytes as they are: a folder whose name is not UTF-8 is opened
    // as git opens it, not replaced by another (or by the current directory).
    if (const char* repo_env = std::getenv("GIT_CLIENT_REPO")) {
        place.path = repo_env;
    } else {
        std::error_code error;
        const auto cwd = std::filesystem::current_path(error);
        place.path = error ? "." : cwd.native();
    }
    return place;
}

// What start-up reads from the repository. It touches neither the toolkit nor
// the environment, so it can run on a worker thread while the toolkit starts.
struct InitialRead {
    StartPlace place;
    std::optional<RepoSnapshot> snapshot;
    std::unique_ptr<HistoryRead> history;  // the snapshot's history, still being read
    std::string refusal;  // why a repository that is there cannot be opened
};

// With `history_after`, the snapshot comes without its history, branches and
// tags, which go on being read: a window can show the working tree sooner.
InitialRead read_initial(StartPlace place, bool history_after) {
    start_libgit2_for_process();
    InitialRead read;
    read.place = std::move(place);
    if (read.place.sample) return read;
    std::string& path = read.place.path;
    // An empty path names no repository (it must not fall back to the current directory).
    if (path.empty()) return read;
    path = resolve_working_directory(path);
    if (history_after) {
        // Started first, so that it runs beside the working tree's read.
        read.history = std::make_unique<HistoryRead>(path, [] { vesk_ui::request_frame_from_any_thread(); });
        read.snapshot = load_snapshot_without_history(path);
        if (!read.snapshot) read.history.reset();
    } else {
        read.snapshot = load_snapshot(path);
    }
    if (read.snapshot) return read;
    // A repository that is there but cannot be opened is named, with why.
    if (auto refused = open_refusal(path)) read.refusal = std::move(*refused);
    return read;
}

// A headless run pictures or scripts the whole snapshot. While its history is
// still being read, the language of the diff shown first is made ready,
// which the first frame would otherwise read after the history.
void finish_history_preparing_language(InitialRead& read) {
    if (!read.history || !read.snapshot) return;
    if (const auto shown = first_selection(*read.snapshot); shown && !read.history->done()) {
        if (const FileDiff* diff = selected_diff_in(*read.snapshot, *shown)) {
            vesk_ui::widget::code_editor::syntax::prepare_definition(diff->language);
        }
    }
    read.history->wait();
    std::optional<HistoryPart> part = read.history->take();
    read.history.reset();
    if (part) {
        join_history(*read.snapshot, std::move(*part));
    } else {
        // The history could not be read: the whole snapshot once more, as a
        // single read would have done.
        read.snapshot = load_snapshot(read.place.path);
    }
}

std::unique_ptr<GitClientApp> state_from(InitialRead read) {
    if (read.place.sample) return std::make_unique<GitClientApp>(sample_as_of_now());
    if (read.snapshot) {
        auto app = std::make_unique<GitClientApp>(std::move(*read.snapshot));
        app->repository_path = read.place.path;
        if (read.history) app->adopt_history_read(std::move(read.history));
        return app;
    }
    auto app = GitClientApp::no_repository_state();
    if (auto cwd = current_directory_text()) app->path_input.set_text(*cwd);
    if (!read.refusal.empty()) app->status_message = read.refusal;
    return app;
}

void adjust_for_scene(GitClientApp& app, const std::string& scene) {
    if (scene == "split") {
        app.settings.split = true;
        app.layout_forced = true;
    } else if (scene == "history") {
        app.set_screen(Screen::History);
    } else if (scene == "branches") {
        app.set_screen(Screen::Branches);
    } else if (scene == "commit") {
        app.commit_input.set_text("Flush the blur pass before presenting");
    } else if (scene == "discard") {
        app.pending_discard = PendingDiscard::file();
    }
}

}  // namespace

std::unique_ptr<GitClientApp> build_initial_state() { return state_from(read_initial(start_place(), false)); }

std::unique_ptr<GitClientApp> build_scene_state(const std::optional<std::string>& scene) {
    if (scene == "empty") return GitClientApp::no_repository_state();
    auto app = build_initial_state();
    if (scene) adjust_for_scene(*app, *scene);
    return app;
}

std::unique_ptr<GitClientApp> build_scene_state_beside_toolkit(const std::optional<std::string>& scene,
                                                               bool headless) {
    vesk_ui::launch::prepare_platform(headless);
    if (scene == "empty") {
        vesk_ui::launch::start_toolkit(headless);
        return GitClientApp::no_repository_state();
    }
    const StartPlace place = start_place();
    // The working tree comes first and the history after: a window shows the
    // working tree as soon as it is read, and a headless run (which pictures
    // or scripts the whole snapshot) prepares its first frame meanwhile.
    std::future<InitialRead> pending;
    try {
        pending = std::async(std::launch::async, read_initial, place, true);
    } catch (const std::system_error&) {
        // No thread to spare: read after the toolkit has started.
    }
    vesk_ui::launch::start_toolkit(headless);
    // While the repository is still being read, the syntax definitions are
    // read too, instead of in the first frame that highlights code.
    const auto still_reading = [&] {
        return pending.valid() && pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    };
    if (still_reading()) vesk_ui::widget::code_editor::syntax::load_definitions();
    // And the screens' glyphs at the screen's scale, face by face while the read lasts.
    if (!headless) vesk_ui::launch::warm_text_faces(kScreenFaces, vesk_ui::launch::screen_scale(), still_reading);
    InitialRead read = pending.valid() ? pending.get() : read_initial(place, true);
    if (headless) finish_history_preparing_language(read);
    auto app = state_from(std::move(read));
    if (scene) adjust_for_scene(*app, *scene);
    return app;
}

namespace {

void set_env_or_die(const char* name) {
    if (::setenv(name, "1", 1) != 0) {
        std::perror("setenv");
        std::exit(1);
    }
}

void set_start_environment(bool force_pane_open) {
    if (!env_present("GIT_CLIENT_REPO")) set_env_or_die("GIT_CLIENT_SAMPLE");
    if (force_pane_open) set_env_or_die("GIT_CLIENT_FLAP_OPEN");
}

}  // namespace

std::unique_ptr<GitClientApp> apply_start_environment(bool force_pane_open, const std::optional<std::string>& scene) {
    set_start_environment(force_pane_open);
    return build_scene_state(scene);
}

std::unique_ptr<GitClientApp> start_beside_toolkit(bool force_pane_open, const std::optional<std::string>& scene,
                                                   bool headless) {
    set_start_environment(force_pane_open);
    return build_scene_state_beside_toolkit(scene, headless);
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
        // The repository is read while the toolkit starts.
        return start_beside_toolkit(false, args.scene(), false);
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
