#include "framework/qt/runtime.hpp"

#include <QGuiApplication>

#include <cstdlib>
#include <string_view>

namespace vesk_ui::qt {
namespace {

bool display_reachable() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    return (wayland && *wayland) || (x11 && *x11);
}

}  // namespace

bool has_application() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void choose_platform(bool headless) {
    if (QCoreApplication::instance()) return;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Written only when it changes: a second call may come after other threads started.
    if (platform && std::string_view(platform) == "offscreen") return;
    if (headless || ((!platform || !*platform) && !display_reachable())) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void ensure_application(bool headless) {
    if (QCoreApplication::instance()) return;
    choose_platform(headless);
    // Follow the screen's scale on real displays; the offscreen platform
    // reports a made-up resolution that would only distort window sizes.
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = chosen && std::string_view(chosen) == "offscreen";
    QGuiApplication::setAttribute(Qt::AA_EnableHighDpiScaling, !offscreen);
    QGuiApplication::setAttribute(Qt::AA_DisableHighDpiScaling, offscreen);
    QGuiApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // Qt keeps references to argc and argv for the life of the application.
    static int argc = 1;
    static char name[] = "vesk-ui";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends; Qt objects may still refer to it during exit.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

}  // namespace vesk_ui::qt


