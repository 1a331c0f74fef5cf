/*
 * Turns the launch arguments into one windowless action, or into none, and tells the launcher
 * whether to go on. handle_command_line picks the mode through a fixed order of checks, and the
 * chosen mode answers with a failure text, with handled, or with not handled, which lets the
 * launcher open the window. The commit mode works on the repository path directly and needs no app
 * or UI state, while the screenshot mode starts an app and renders a frame from it.
 */
#include "app/headless_modes.hpp"

#include <cstdio>
#include <iostream>

#include "app/script_mode.hpp"
#include "app/setting_dispatch.hpp"
#include "app/start_environment.hpp"
#include "app/startup.hpp"
#include "framework/headless/frame_harness.hpp"
#include "repository/operations.hpp"

namespace git_client {

namespace {

using vesk_ui::launch::CommandLineOutcome;

// Nothing here undoes stage_all: when the commit itself fails, for example in a hook, the changes
// stay staged.
CommandLineOutcome stage_and_commit(const std::string& message, CommitChecks checks) {
    // The path goes to the operations unchanged: they discover the repository themselves.
    const auto repo_env = env_text("GIT_CLIENT_REPO");
    // GIT_CLIENT_REPO wins over the current directory; "." is the last resort when that directory
    // cannot be had as text.
    const std::string path = repo_env ? *repo_env : current_directory_text().value_or(".");
    // Staging everything would record conflict markers as resolutions: like
    // `git commit -a`, refuse while anything is conflicted.
    if (auto conflicts = count_conflicts(path); conflicts && *conflicts > 0) {
        return CommandLineOutcome::failure("could not create commit: cannot commit: " + std::to_string(*conflicts) +
                                           " conflicted file" + (*conflicts == 1 ? "" : "s"));
    }
    if (auto staged = stage_all(path); !staged) {
        return CommandLineOutcome::failure("could not stage changes: " + staged.error().message);
    }
    AfterNotes notes;
    const ShortIdResult commit = commit_staged(path, message, &notes, checks);
    if (!commit) return CommandLineOutcome::failure("could not create commit: " + commit.error().message);
    // The commit already exists at this point, so notes go to standard error and leave the outcome
    // at handled.
    for (const auto& note : notes) std::cerr << "git_client: " << note << '\n';
    std::cout << "git_client: committed " << *commit << " to " << path << '\n' << std::flush;
    return CommandLineOutcome::handled();
}

CommandLineOutcome narrow_shot(const vesk_ui::launch::LaunchArgs& args, const std::string& file) {
    auto app = start_beside_toolkit(true, args.scene(), true);
    {
        // The harness is built on this state, so the state is declared first and destroyed last.
        vesk_ui::State state = vesk_ui::State::create();
        register_setting_handler(state.registry());
        auto harness = vesk_ui::FrameHarness::new_with_theme(state, *app, kNarrowShotWidth, kNarrowShotHeight,
                                                             vesk_ui::launch::shot_theme(args));
        if (!harness.render_png(file)) return CommandLineOutcome::failure("could not write shot to " + file);
    }
    std::cout << "git_client: wrote shot to " << file << '\n' << std::flush;
    // --interactive asks the launcher to go on and open the window.
    return args.interactive() ? CommandLineOutcome::not_handled() : CommandLineOutcome::handled();
}

}  // namespace

CommandLineOutcome handle_command_line(const vesk_ui::launch::LaunchArgs& args) {
    const bool no_verify = args.has_switch("--no-verify");
    // Checked first, so a script or shot option given beside --stage-commit is ignored. It is also
    // the one mode that accepts --no-verify; past this branch the switch is an error.
    if (auto message = args.value("--stage-commit"))
        return stage_and_commit(*message, no_verify ? CommitChecks::Skip : CommitChecks::Run);
    // Commits from the window always run the repository's checks.
    if (no_verify) return CommandLineOutcome::failure("--no-verify applies to --stage-commit only");
    if (wants_script(args)) return run_script(args);
    if (auto file = args.value("--shots-narrow")) return narrow_shot(args, *file);
    return CommandLineOutcome::not_handled();
}

}  // namespace git_client
