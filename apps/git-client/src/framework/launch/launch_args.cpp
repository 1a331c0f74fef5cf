/*
 * Turns command-line arguments into a ParsedCommandLine, checked against what a LaunchDescriptor
 * declares, and builds the matching help text. parse_command_line walks argv once from left to
 * right and fills the LaunchArgs through its chained setters. The first error ends the walk with a
 * message, and a help or version request ends it with that kind. Step options keep their order and
 * repetitions, while an option with a value keeps its last one and a switch is recorded once.
 */
#include "framework/launch/launch.hpp"

namespace vesk_ui {

void App::set_window_title(std::string title) { title_ = std::move(title); }

namespace launch {

std::optional<std::string> LaunchArgs::value(std::string_view option) const {
    if (auto it = values_.find(option); it != values_.end()) return it->second;
    return std::nullopt;
}
bool LaunchArgs::has_switch(std::string_view option) const {
    for (const auto& given : switches_) {
        if (given == option) return true;
    }
    return false;
}
// Keeps switches_ free of duplicates, in the order first given. The check reads option before it
// is moved from.
LaunchArgs& LaunchArgs::set_switch(std::string option) {
    if (!has_switch(option)) switches_.push_back(std::move(option));
    return *this;
}
// A repeated option overwrites its earlier value: "--a 1 --a 2" leaves 2.
LaunchArgs& LaunchArgs::set_value(std::string option, std::string value) {
    values_.insert_or_assign(std::move(option), std::move(value));
    return *this;
}
LaunchArgs& LaunchArgs::set_scene(std::optional<std::string> scene) {
    scene_ = std::move(scene);
    return *this;
}
LaunchArgs& LaunchArgs::set_theme(std::optional<Theme> theme) {
    theme_ = theme;
    return *this;
}
LaunchArgs& LaunchArgs::set_interactive(bool on) {
    interactive_ = on;
    return *this;
}

// Appends without merging, so that repeated steps survive in command-line order.
LaunchArgs& LaunchArgs::add_step(OptionStep step) {
    steps_.push_back(std::move(step));
    return *this;
}

// Falls back to Light where run() asks the desktop palette, so without --theme the result does not
// vary with the desktop.
Theme shot_theme(const LaunchArgs& args) { return args.theme().value_or(Theme::Light); }

namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

bool declares(const std::vector<std::string>& list, std::string_view name) {
    for (const auto& item : list) {
        if (item == name) return true;
    }
    return false;
}

// The pointer refers into descriptor.step_options and is valid only while that vector is
// unchanged; nullptr means the name is not a step option.
const StepOption* step_option(const LaunchDescriptor& descriptor, std::string_view name) {
    for (const auto& option : descriptor.step_options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

}  // namespace

git_client::Expected<ParsedCommandLine, std::string> parse_command_line(const LaunchDescriptor& descriptor,
                                                                        const std::vector<std::string>& argv) {
    ParsedCommandLine parsed;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& token = argv[i];
        // Ends the walk at once: later arguments go unchecked, but an error in an earlier one has
        // already won. An argument consumed as a value never gets here, so in "--theme --help" the
        // second word is taken as the theme.
        if (token == "--help" || token == "-h") {
            parsed.kind = ParsedCommandLine::Kind::Help;
            return parsed;
        }
        if (token == "--version" || token == "-V") {
            parsed.kind = ParsedCommandLine::Kind::Version;
            return parsed;
        }
        if (token == "--interactive") {
            parsed.args.set_interactive(true);
            continue;
        }
        // Positional words, other single-dash options and a bare "--" (two characters) are
        // refused, so a declared name can only match if it starts with "--" and has more after it.
        if (token.size() < 3 || token.compare(0, 2, "--") != 0) {
            return git_client::unexpected("unexpected argument \"" + token + "\"");
        }
        // "--name value" or "--name=value".
        std::string name = token;
        std::optional<std::string> value;
        // Splits at the first '=' only: "--name=a=b" gives the value "a=b". "--name=" gives an
        // empty value, which still counts as given and takes nothing from the next argument.
        if (const auto eq = token.find('='); eq != std::string::npos) {
            name = token.substr(0, eq);
            value = token.substr(eq + 1);
        }
        // Step options are looked up before switches and plain options, so a name declared in more
        // than one list acts as a step.
        if (const StepOption* step = step_option(descriptor, name)) {
            // "--type ID TEXT": the values follow as separate arguments; "=" gives the first.
            OptionStep occurrence{name, {}};
            if (value) occurrence.values.push_back(*value);
            // With two values declared, "--type ID TEXT" consumes two further arguments and
            // "--type=ID TEXT" one. They are taken as they stand, even when they begin with "--".
            while (occurrence.values.size() < step->values) {
                if (i + 1 >= argv.size()) {
                    return git_client::unexpected("option " + name + " needs " + std::to_string(step->values) +
                                                  (step->values == 1 ? " value" : " values") +
                                                  (step->value_names.empty() ? "" : " (" + step->value_names + ")"));
                }
                // Advancing i here keeps the outer loop from reading the value again as an option.
                occurrence.values.push_back(argv[++i]);
            }
            parsed.args.add_step(std::move(occurrence));
            continue;
        }
        if (declares(descriptor.switches, name)) {
            if (value) return git_client::unexpected("option " + name + " takes no value");
            parsed.args.set_switch(name);
            continue;
        }
        // These two are accepted without being declared, and land in their own fields of
        // LaunchArgs instead of among the named values.
        const bool own = name == "--scene" || name == "--theme";
        if (!own && !declares(descriptor.options, name)) {
            return git_client::unexpected("unknown option " + name);
        }
        if (!value) {
            if (i + 1 >= argv.size()) return git_client::unexpected("option " + name + " needs a value");
            value = argv[++i];
        }
        if (name == "--scene") {
            if (!declares(descriptor.scenes, *value)) {
                if (descriptor.scenes.empty()) {
                    return git_client::unexpected("unknown scene \"" + *value + "\": this application declares no scenes");
                }
                return git_client::unexpected("unknown scene \"" + *value + "\"; declared scenes: " +
                                              joined(descriptor.scenes));
            }
            parsed.args.set_scene(*value);
        } else if (name == "--theme") {
            const auto theme = parse_theme(*value);
            if (!theme) return git_client::unexpected("invalid theme \"" + *value + "\": expected light or dark");
            parsed.args.set_theme(*theme);
        } else {
            parsed.args.set_value(name, *value);
        }
    }
    return parsed;
}

// Lists the declared options first, then the built-in ones. The --scene line appears only when
// scenes are declared, since the parser would refuse every scene name otherwise.
std::string usage_text(const LaunchDescriptor& d) {
    const std::string name = d.display_name.empty() ? d.app_id : d.display_name;
    std::string out = "Usage: " + name + " [options]\n\nOptions:\n";
    for (const auto& option : d.options) out += "  " + option + " VALUE\n";
    for (const auto& option : d.switches) out += "  " + option + "\n";
    for (const auto& option : d.step_options) {
        out += "  " + option.name + " " + (option.value_names.empty() ? "VALUE" : option.value_names) +
               "  (repeatable, runs in order)\n";
    }
    if (!d.scenes.empty()) out += "  --scene NAME        start scene: " + joined(d.scenes) + "\n";
    out += "  --theme light|dark  colour theme\n";
    out += "  --interactive       open the window even after command-line work\n";
    out += "  --help              show this help\n";
    out += "  --version           show the version\n";
    return out;
}

}  // namespace launch
}  // namespace vesk_ui
