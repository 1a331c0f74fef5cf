/*
 * Formats each event into one line and sends it to the installed sink or else standard error, with
 * one mutex guarding both the sink and the output.
 */
#include "framework/actions/log.hpp"

#include <cstdio>
#include <mutex>

namespace vesk_ui::log {
namespace {

std::mutex& sink_mutex() {
    // Built on first use, so logging also works during static initialization.
    static std::mutex m;
    return m;
}
Sink& current_sink() {
    static Sink sink;
    return sink;
}

const char* level_name(Level level) {
    switch (level) {
        case Level::Info: return "info";
        case Level::Warning: return "warning";
        case Level::Error: return "error";
    }
    return "error";
}

}  // namespace

void write(Level level, std::string_view message, std::string_view detail) {
    std::string line = level_name(level);
    line += ": ";
    line += message;
    if (!detail.empty()) {
        line += ": ";
        line += detail;
    }
    // Held while the sink runs, so a sink must not call write or set_sink: the mutex is not
    // recursive.
    std::lock_guard lock(sink_mutex());
    if (current_sink()) {
        current_sink()(level, line);
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

Sink set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex());
    Sink previous = std::move(current_sink());
    current_sink() = std::move(sink);
    return previous;
}

}  // namespace vesk_ui::log
