/*
 * Turns a signed number of seconds into an English phrase by walking thresholds from smallest to
 * largest; the first match picks the unit, and phrase() adds article or plural and tense.
 */
#include "framework/format/relative.hpp"

#include <cstdlib>

namespace vesk_ui::format {

namespace {

std::string phrase(std::int64_t count, const char* unit, bool future) {
    std::string body = count == 1 ? std::string(unit[0] == 'h' ? "an " : "a ") + unit
                                  : std::to_string(count) + " " + unit + "s";
    return future ? "in " + body : body + " ago";
}

}  // namespace

std::string relative(std::int64_t seconds) {
    const bool future = seconds < 0;
    // Magnitude without overflow for the most negative value.
    const std::uint64_t s = future ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    constexpr std::uint64_t kMinute = 60, kHour = 3600, kDay = 86400;
    if (s < 45) return "just now";
    if (s < 90) return phrase(1, "minute", future);
    // Adding half a unit before dividing rounds to the nearest: 100 s gives (100 + 30) / 60 = 2.
    // Starting at 90 s keeps the count at 2 or more, since "a minute" is handled above.
    if (s < 45 * kMinute) return phrase(static_cast<std::int64_t>((s + 30) / kMinute), "minute", future);
    if (s < 90 * kMinute) return phrase(1, "hour", future);
    if (s < 22 * kHour) return phrase(static_cast<std::int64_t>((s + kHour / 2) / kHour), "hour", future);
    if (s < 36 * kHour) return future ? "tomorrow" : "yesterday";
    if (s < 26 * kDay) return phrase(static_cast<std::int64_t>((s + kDay / 2) / kDay), "day", future);
    if (s < 45 * kDay) return phrase(1, "month", future);
    if (s < 320 * kDay) return phrase(static_cast<std::int64_t>((s + 15 * kDay) / (30 * kDay)), "month", future);
    if (s < 548 * kDay) return phrase(1, "year", future);
    // 548 days is where rounding first reaches two: (548 + 182) / 365 = 2.
    return phrase(static_cast<std::int64_t>((s + 182 * kDay) / (365 * kDay)), "year", future);
}

}  // namespace vesk_ui::format
