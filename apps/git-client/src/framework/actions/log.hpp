#pragma once
// The framework's logging: one line per event on standard error, or to a sink
// that a test installs.
#include <functional>
#include <string>
#include <string_view>

namespace vesk_ui::log {

enum class Level { Info, Warning, Error };

// Writes "<level>: <message>" and, when detail is not empty, ": <detail>".
void write(Level level, std::string_view message, std::string_view detail = {});
inline void error(std::string_view message, std::string_view detail = {}) {
    write(Level::Error, message, detail);
}
inline void warning(std::string_view message, std::string_view detail = {}) {
    write(Level::Warning, message, detail);
}

// Replaces the destination of log lines (the whole formatted line is passed);
// an empty function restores standard error. Returns the previous sink.
using Sink = std::function<void(Level, const std::string& line)>;
Sink set_sink(Sink sink);

}  // namespace vesk_ui::log
