#pragma once
// Process-wide Qt runtime for the toolkit: one QGuiApplication, created on
// first use; the offscreen platform when headless or without a display.
#include <QString>
#include <string_view>

namespace vesk_ui::qt {

// Creates the application object when none exists. headless forces the
// offscreen platform; otherwise it is used only when no display is reachable.
void ensure_application(bool headless);
// Only the platform choice of ensure_application (it writes the environment,
// so it belongs before other threads start).
void choose_platform(bool headless);
// True once a QGuiApplication exists.
bool has_application();

inline QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace vesk_ui::qt
