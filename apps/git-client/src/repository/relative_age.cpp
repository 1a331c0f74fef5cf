/*
 * Turns an age in seconds into short text by testing rising limits and dividing by the largest
 * unit that fits, rounding down.
 */
#include "repository/relative_age.hpp"

namespace git_client {

std::string relative_age(std::int64_t seconds) {
    constexpr std::int64_t minute = 60, hour = 3600, day = 86400, week = 7 * day;
    // Months and years have fixed lengths, so 364 days gives 364 / 30 = "12 months ago", while
    // "yesterday" means 24 to 48 hours, not the calendar day.
    constexpr std::int64_t month = 30 * day, year = 365 * day;
    if (seconds < 0) return "in the future";
    if (seconds < minute) return "just now";
    if (seconds < hour) return std::to_string(seconds / minute) + " min ago";
    if (seconds < day) return std::to_string(seconds / hour) + " hr ago";
    if (seconds < 2 * day) return "yesterday";
    if (seconds < week) return std::to_string(seconds / day) + " days ago";
    if (seconds < 2 * week) return "1 week ago";
    if (seconds < month) return std::to_string(seconds / week) + " weeks ago";
    if (seconds < 2 * month) return "1 month ago";
    if (seconds < year) return std::to_string(seconds / month) + " months ago";
    if (seconds < 2 * year) return "1 year ago";
    return std::to_string(seconds / year) + " years ago";
}

}  // namespace git_client
