/*
 * Runs an application from its LaunchDescriptor: parses the arguments, offers them to the
 * command-line handler, then opens the settings document, creates the application and shows its
 * window until the event loop ends. The run_or_exit overloads gather the arguments and turn a
 * non-zero status into a process exit. The status is 2 for a bad command line, 1 for a failed
 * handler or a missing application, and otherwise 0 or what the event loop returned.
 */
#include <QGuiApplication>
#include <QPalette>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "framework/launch/launch.hpp"
#include "framework/qt/app_window.hpp"
#include "framework/qt/runtime.hpp"

namespace vesk_ui {

// Posts the request instead of quitting directly, so the handler that calls this finishes first,
// and a call made before exec() still takes effect once the loop runs. Without an application
// object nothing happens.
void App::quit() {
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

}  // namespace vesk_ui

namespace vesk_ui::launch {

namespace {

// Judges by the palette's window colour: lightness below one half means a dark desktop. A
// QGuiApplication has to exist already.
Theme system_theme() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Theme::Dark : Theme::Light;
}

// Each argument ends in a zero byte, so "app\0--theme\0dark\0" yields three entries and the first
// is dropped. Empty arguments are kept; an unreadable file gives an empty list.
std::vector<std::string> own_arguments() {
    // The process's arguments without the program name.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace

int run(LaunchDescriptor descriptor, const std::vector<std::string>& argv) {
    const std::string name = descriptor.display_name.empty() ? descriptor.app_id : descriptor.display_name;
    auto parsed = parse_command_line(descriptor, argv);
    if (!parsed) {
        std::cerr << name << ": " << parsed.error() << "\n(see --help)\n";
        return 2;
    }
    if (parsed->kind == ParsedCommandLine::Kind::Help) {
        std::cout << usage_text(descriptor);
        return 0;
    }
    if (parsed->kind == ParsedCommandLine::Kind::Version) {
        std::cout << name << " " << descriptor.version << "\n";
        return 0;
    }
    const LaunchArgs& args = parsed->args;
    // With --interactive the display is needed anyway: claim it before any
    // headless work chooses the offscreen platform.
    if (args.interactive()) qt::ensure_application(false);
    // Runs before settings are opened or an application is made, so work that is Handled or Failed
    // here leaves both untouched. Other outcomes go on to the window.
    if (descriptor.handle_command_line) {
        const CommandLineOutcome outcome = descriptor.handle_command_line(args);
        if (outcome.kind == CommandLineOutcome::Kind::Failed) {
            std::cerr << outcome.message << "\n";
            return 1;
        }
        if (outcome.kind == CommandLineOutcome::Kind::Handled) return 0;
    }

    // Declared before the application and the window, so it is destroyed after both; the window is
    // given a reference to it.
    persist::Document document = descriptor.persist_open ? descriptor.persist_open(descriptor.app_id)
                                                         : persist::open(descriptor.app_id);
    std::unique_ptr<Application> app;
    // The factory that receives the arguments takes precedence; the plain one is used only without
    // it.
    if (descriptor.make_app_for_launch) {
        app = descriptor.make_app_for_launch(args);
    } else if (descriptor.make_app) {
        app = descriptor.make_app();
    }
    if (!app) {
        std::cerr << name << ": the application could not be created\n";
        return 1;
    }
    App shell;
    shell.set_window_title(name);
    if (descriptor.setup_app) descriptor.setup_app(shell);

    qt::ensure_application(false);
    // Assistive tools name the application by this.
    QGuiApplication::setApplicationName(QString::fromStdString(name));
    QGuiApplication::setQuitOnLastWindowClosed(descriptor.quit_on_last_window_closed
                                                   ? descriptor.quit_on_last_window_closed()
                                                   : true);
    if (descriptor.flags.accessibility) qt::install_accessibility_factory();
    const Size size = descriptor.window_size ? descriptor.window_size() : Size{1280.0, 800.0};
    // The fallback is evaluated even when --theme was given, so the application object must exist
    // by this line.
    const Theme theme = args.theme().value_or(system_theme());
    int status = 0;
    {
        // The window's scope ends before the save below, so changes made while it is being
        // destroyed are still written.
        qt::AppWindow window(*app, document, shell.action_registry(), theme);
        window.setTitle(QString::fromStdString(shell.window_title()));
        window.resize(static_cast<int>(size.width), static_cast<int>(size.height));
        window.setMinimumSize(QSize(320, 240));
        if (descriptor.flags.start_maximized) {
            window.showMaximized();
        } else {
            window.show();
        }
        status = QGuiApplication::exec();
    }
    // A failed save is reported but leaves the exit status alone. The document stays dirty, so its
    // destructor tries once more.
    if (document.dirty()) {
        if (auto written = document.flush_if_dirty(); !written) {
            std::cerr << name << ": could not save settings: " << written.error().message << "\n";
        }
    }
    return status;
}

// Returns normally on status 0. Otherwise std::exit ends the process without unwinding the caller,
// though run() has already destroyed its own objects.
void run_or_exit(LaunchDescriptor descriptor) {
    const int status = run(std::move(descriptor), own_arguments());
    if (status != 0) {
        std::fflush(stdout);
        std::exit(status);
    }
}

void run_or_exit(LaunchDescriptor descriptor, int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program name, as own_arguments() does.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const int status = run(std::move(descriptor), args);
    if (status != 0) {
        std::fflush(stdout);
        std::exit(status);
    }
}

}  // namespace vesk_ui::launch
