#pragma once
// The launcher: parses the command line, calls the application's hooks, runs
// headless work or opens the window and runs the event loop.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/registry.hpp"
#include "framework/application.hpp"
#include "framework/geometry.hpp"
#include "framework/persist/document.hpp"
#include "framework/text_render.hpp"
#include "framework/theme.hpp"
#include "repository/expected.hpp"

namespace vesk_ui {

// The running application as its setup hook sees it.
class App {
public:
    void set_window_title(std::string title);
    const std::string& window_title() const { return title_; }
    vesk_actions::ActionRegistry& action_registry_mut() { return registry_; }
    const vesk_actions::ActionRegistry& action_registry() const { return registry_; }
    // Ends the event loop once it runs (or at once if it is running).
    void quit();

private:
    std::string title_;
    vesk_actions::ActionRegistry registry_;
};

namespace launch {

// One occurrence of a repeatable option, in command-line order.
struct OptionStep {
    std::string option;               // "--press"
    std::vector<std::string> values;  // as many as the option takes
    bool operator==(const OptionStep&) const = default;
};

// The parsed command line.
class LaunchArgs {
public:
    // The value of one of the application's own options ("--stage-commit").
    std::optional<std::string> value(std::string_view option) const;
    // Whether one of the application's own value-less options was given ("--no-verify").
    bool has_switch(std::string_view option) const;
    // The start scene given with --scene, one of the declared scenes.
    const std::optional<std::string>& scene() const { return scene_; }
    // The theme given with --theme.
    const std::optional<Theme>& theme() const { return theme_; }
    // --interactive: open the window even after headless work was done.
    bool interactive() const { return interactive_; }
    // The repeatable options, in the order they were given.
    const std::vector<OptionStep>& steps() const { return steps_; }

    LaunchArgs& set_value(std::string option, std::string value);
    LaunchArgs& set_switch(std::string option);
    LaunchArgs& set_scene(std::optional<std::string> scene);
    LaunchArgs& set_theme(std::optional<Theme> theme);
    LaunchArgs& set_interactive(bool on);
    LaunchArgs& add_step(OptionStep step);

private:
    std::map<std::string, std::string, std::less<>> values_;
    std::vector<std::string> switches_;
    std::optional<std::string> scene_;
    std::optional<Theme> theme_;
    bool interactive_ = false;
    std::vector<OptionStep> steps_;
};

// A repeatable option and how many values each occurrence takes.
struct StepOption {
    std::string name;
    std::size_t values = 1;
    std::string value_names;  // for --help, e.g. "ID TEXT"
};

// Answer of the handle_command_line hook.
struct CommandLineOutcome {
    enum class Kind { Handled, NotHandled, Failed };
    Kind kind = Kind::NotHandled;
    std::string message;

    static CommandLineOutcome handled() { return {Kind::Handled, {}}; }
    static CommandLineOutcome not_handled() { return {Kind::NotHandled, {}}; }
    static CommandLineOutcome failure(std::string text) { return {Kind::Failed, std::move(text)}; }
};

// Four one-byte switches, in this order.
struct LaunchFlags {
    std::uint8_t high_dpi = 1;          // follow the screen's device pixel ratio
    std::uint8_t start_maximized = 0;
    std::uint8_t vsync_paced = 1;       // pace animation frames at the display rate
    std::uint8_t accessibility = 1;     // publish the semantic tree to assistive tools
};

struct LaunchDescriptor {
    std::string app_id;                 // reverse-domain name, also the settings folder
    std::string display_name;           // for --help and --version; app_id when empty
    std::string version = "0.1.0";
    // Further declarations this launcher accepts; may stay empty.
    std::vector<std::string> file_types;
    std::vector<std::string> url_schemes;
    std::vector<std::string> capabilities;
    // The application's own options, each taking exactly one value.
    std::vector<std::string> options;
    // The application's own options that take no value.
    std::vector<std::string> switches;
    // The application's repeatable options, kept in order (LaunchArgs::steps).
    std::vector<StepOption> step_options;
    // Named start scenes for --scene.
    std::vector<std::string> scenes;

    std::function<std::unique_ptr<Application>()> make_app;
    std::function<std::unique_ptr<Application>(const LaunchArgs&)> make_app_for_launch;  // preferred when set
    std::function<void(App&)> setup_app;
    std::function<CommandLineOutcome(const LaunchArgs&)> handle_command_line;
    std::function<Size()> window_size;                 // initial logical size; 1280 x 800 when unset
    std::function<bool()> quit_on_last_window_closed;  // true when unset
    std::function<persist::Document(std::string_view app_id)> persist_open;  // persist::open when unset
    LaunchFlags flags;
};

// Parsing the command line (argv without the program name).
struct ParsedCommandLine {
    enum class Kind { Run, Help, Version };
    Kind kind = Kind::Run;
    LaunchArgs args;
};
git_client::Expected<ParsedCommandLine, std::string> parse_command_line(const LaunchDescriptor& descriptor,
                                                                        const std::vector<std::string>& argv);
std::string usage_text(const LaunchDescriptor& descriptor);

// Runs the application with these arguments; returns the process exit status.
// Headless modes never touch a display.
int run(LaunchDescriptor descriptor, const std::vector<std::string>& argv);
// Runs with the process's own arguments; exits non-zero after printing the
// message when parsing or a hook fails. Returns when the window closes.
void run_or_exit(LaunchDescriptor descriptor);
void run_or_exit(LaunchDescriptor descriptor, int argc, char** argv);

// The theme headless screenshots use: --theme, else light.
Theme shot_theme(const LaunchArgs& args);

// Starting the toolkit early, while the application reads its data on another
// thread: prepare_platform settles the platform (it writes the environment, so
// call it before starting that thread); start_toolkit creates the application
// object and loads the fonts the first frame needs. Both are no-ops once the
// toolkit runs.
void prepare_platform(bool headless);
void start_toolkit(bool headless);

// The device scale of the primary screen, 1 or 2 (1 without a screen).
double screen_scale();

// Draws the printable ASCII characters once in each face at device scale
// `scale`, as text is drawn in a frame, so that a first frame finds their
// glyphs rasterised and each face's shaper made instead of making them all
// at once. Asks `keep_going` before each face: meant for time the caller
// would otherwise spend waiting. Returns how many faces it drew.
std::size_t warm_text_faces(std::span<const TextFace> faces, double scale, const std::function<bool()>& keep_going);

}  // namespace launch
}  // namespace vesk_ui
