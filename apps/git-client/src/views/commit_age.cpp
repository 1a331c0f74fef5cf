#include "views/commit_age.hpp"

#include <chrono>

#include "framework/format/relative.hpp"
#include "framework/qt/frame_services.hpp"

namespace git_client {

namespace {

// The finest step the formatter shows is a minute.
constexpr auto kAgeRefresh = std::chrono::seconds(30);

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string commit_age(std::int64_t time, std::int64_t now) {
    // Saturating: a corrupt date must not overflow.
    std::int64_t seconds = 0;
    if (__builtin_sub_overflow(now, time, &seconds)) seconds = now < time ? INT64_MIN : INT64_MAX;
    return vesk_ui::format::relative(seconds);
}

std::string commit_age(std::int64_t time) { return commit_age(time, now_seconds()); }

void refresh_ages_later() { vesk_ui::frame_services::request_frame_at(std::chrono::steady_clock::now() + kAgeRefresh); }

}  // namespace git_client
