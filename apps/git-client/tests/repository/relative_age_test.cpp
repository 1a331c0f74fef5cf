/*
 * Checks how an age in seconds is worded, from a negative one to the largest 64-bit value.
 */
#include <gtest/gtest.h>

#include "repository/relative_age.hpp"

TEST(RelativeAge, Table) {
    // Units are cut, not rounded: 20 days are 2.86 weeks and read "2 weeks ago".
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {-5, "in the future"}, {0, "just now"},        {59, "just now"},      {60, "1 min ago"},
        {7200, "2 hr ago"},    {86400, "yesterday"},   {2 * 86400, "2 days ago"}, {8 * 86400, "1 week ago"},
        {20 * 86400, "2 weeks ago"}, {45 * 86400, "1 month ago"}, {400 * 86400, "1 year ago"},
        {INT64_MAX, std::to_string(INT64_MAX / (365 * 86400)) + " years ago"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(git_client::relative_age(seconds), text) << seconds;
}
