/*
 * Drives the application through a frame harness instead of a window. Each step looks its control
 * up in a freshly taken semantic tree, presses it or types into it, waits for remote work and
 * reloads to settle, then paints again and prints what came of it. After the last step the
 * semantic tree and then the screenshot are written, if asked for. A step whose control is missing
 * or of the wrong role ends the run at once with a failure, so neither file is written then.
 */
#include "app/script_mode.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/headless_modes.hpp"
#include "app/setting_dispatch.hpp"
#include "app/startup.hpp"
#include "framework/a11y/access_json.hpp"
#include "framework/headless/frame_harness.hpp"
#include "remote/remote_worker.hpp"

namespace git_client {

namespace {

using vesk_ui::launch::CommandLineOutcome;
using vesk_ui::launch::OptionStep;

constexpr double kWindowWidth = 1280.0;
constexpr double kWindowHeight = 800.0;
// A remote operation started by a press is waited for, as a user would; this bounds the wait.
constexpr auto kRemoteWaitLimit = std::chrono::minutes(10);

// Renders a step for error messages: --type with the values message and Fix becomes --type
// "message" "Fix". Quotes inside a value are not escaped.
std::string step_text(const OptionStep& step) {
    std::string out = step.option;
    for (const auto& value : step.values) out += " \"" + value + "\"";
    return out;
}

std::string ids_on_screen(const vesk_ui::a11y::AccessNode& tree) {
    std::string out;
    for (const auto& id : vesk_ui::a11y::all_ids(tree)) out += "\n  " + id;
    return out.empty() ? "\n  (none)" : out;
}

void wait_for_remote(GitClientApp& app, vesk_ui::FrameHarness& harness) {
    const auto deadline = std::chrono::steady_clock::now() + kRemoteWaitLimit;
    // Returns at once when nothing remote is running. At the deadline it also just returns, with
    // no error, and the operation may still be going on.
    while (needs_frames(app.remote) && std::chrono::steady_clock::now() < deadline) {
        // The worker reports through a channel the frame polls; nothing else to wait on here.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        harness.frame();
    }
}

bool write_text_file(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << text;
    // The flush comes before the check so that errors on buffered text show up here; a file that
    // failed to open is caught by the same test.
    if (!out.flush()) {
        error = "could not write " + path;
        return false;
    }
    return true;
}

}  // namespace

std::vector<vesk_ui::launch::StepOption> script_step_options() {
    // The value counts must match what run_script reads: values.at(0) is the id and, for --type,
    // values.at(1) is the text.
    return {{"--press", 1, "ID"}, {"--type", 2, "ID TEXT"}};
}

bool wants_script(const vesk_ui::launch::LaunchArgs& args) {
    // A --shots-narrow without steps or --semantic-tree does not make this true.
    return !args.steps().empty() || args.value("--semantic-tree").has_value();
}

CommandLineOutcome run_script(const vesk_ui::launch::LaunchArgs& args) {
    const auto shot = args.value("--shots-narrow");
    const auto tree_file = args.value("--semantic-tree");
    auto app = apply_start_environment(shot.has_value(), args.scene());
    {
        vesk_ui::State state = vesk_ui::State::create();
        // Registered before the harness exists, so the handler is in place before any step can
        // flip a setting.
        register_setting_handler(state.registry());
        const double width = shot ? kNarrowShotWidth : kWindowWidth;
        const double height = shot ? kNarrowShotHeight : kWindowHeight;
        auto harness = vesk_ui::FrameHarness::new_with_theme(state, *app, width, height,
                                                             vesk_ui::launch::shot_theme(args));
        // The controls and their rectangles come from a painted frame.
        harness.frame();
        // A status already present at the start counts as seen and is not printed as the result of
        // the first step.
        std::optional<std::string> last_status = app->status_message;
        std::size_t number = 0;
        for (const OptionStep& step : args.steps()) {
            ++number;
            const std::string& id = step.values.at(0);
            // Taken anew for each step, since the one before may have changed the controls. It
            // must stay a named local because node points into it.
            const auto tree = harness.semantic_tree();
            const vesk_ui::a11y::AccessNode* node = vesk_ui::a11y::find_by_id(tree, id);
            // Only a control that was found is tested here; a missing one falls through to the
            // check below, which lists the ids on screen.
            if (node && step.option == "--type" && node->role != vesk_ui::a11y::role::kTextField) {
                return CommandLineOutcome::failure("git_client: step " + std::to_string(number) + " (" +
                                                   step_text(step) + "): \"" + id + "\" is a " +
                                                   vesk_ui::a11y::role_text(node->role) + ", not a text input" +
                                                   (number == 1 ? "; nothing was changed" : ""));
            }
            if (!node) {
                std::string message = "git_client: step " + std::to_string(number) + " (" + step_text(step) +
                                      "): no control with id \"" + id + "\" is on screen";
                // If step 3 fails, steps 1 and 2 have already taken effect and are not undone.
                message += number == 1 ? "; nothing was changed" : "; the steps before it were done";
                return CommandLineOutcome::failure(message + ". Controls on screen now:" + ids_on_screen(tree));
            }
            if (step.option == "--press") {
                harness.perform_semantic_action(id, {vesk_ui::SemanticActionKind::Press, std::nullopt});
            } else {
                // Focus the input, then type each character as keys, like a person at the keyboard.
                harness.perform_semantic_action(id, {vesk_ui::SemanticActionKind::Focus, std::nullopt});
                harness.type_text(step.values.at(1));
            }
            // The order matters: a finished remote operation can request a reload, settle_reload
            // then waits for that reload, and the frame after it paints the result for the next
            // step to look up.
            wait_for_remote(*app, harness);
            // The next step acts on what the press led to, as a person would see it.
            app->settle_reload();
            harness.frame();
            // How an operation started by the press ended, as its lifecycle told it.
            std::optional<std::string> reported_failure;
            // A failed operation is printed but does not stop the run. Its message is kept so that
            // the same text in status_message is not printed a second time below.
            for (const auto& report : harness.take_activation_reports()) {
                if (std::holds_alternative<app_state::Succeeded>(report.status)) {
                    std::cout << "git_client: " << report.id << " succeeded\n";
                } else if (const auto* failed = std::get_if<app_state::Failed>(&report.status)) {
                    std::cout << "git_client: " << report.id << " failed: " << failed->message << '\n';
                    reported_failure = failed->message;
                }
            }
            if (app->status_message && app->status_message != last_status && app->status_message != reported_failure) {
                std::cout << "git_client: " << *app->status_message << '\n';
            }
            // Updated even when the status was cleared, so a message that disappears and later
            // returns is printed again, while one that merely stays is printed once.
            last_status = app->status_message;
        }
        if (tree_file) {
            std::string error;
            // With no steps this describes the first painted frame.
            if (!write_text_file(*tree_file, vesk_ui::a11y::to_json_text(harness.semantic_tree()), error)) {
                return CommandLineOutcome::failure("git_client: " + error);
            }
            std::cout << "git_client: wrote semantic tree to " << *tree_file << '\n';
        }
        if (shot) {
            // A tree file written just before stays on disk when the screenshot fails.
            if (!harness.render_png(*shot)) return CommandLineOutcome::failure("git_client: could not write " + *shot);
            std::cout << "git_client: wrote shot to " << *shot << '\n';
        }
    }
    std::cout << std::flush;
    // The steps have been carried out either way; interactive() only decides whether the launch is
    // reported as handled.
    return args.interactive() ? CommandLineOutcome::not_handled() : CommandLineOutcome::handled();
}

}  // namespace git_client
