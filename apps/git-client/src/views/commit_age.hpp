#pragma once
// A commit's age as the window shows it ("5 minutes ago", "in 2 days" for a
// clock that ran ahead), through the toolkit's relative-time formatter. The
// age is worked out from the commit's own time whenever it is drawn, so it
// grows as time passes.
#include <cstdint>
#include <string>

namespace git_client {

// `time`: seconds since the epoch; `now` likewise.
std::string commit_age(std::int64_t time, std::int64_t now);
// The same, now.
std::string commit_age(std::int64_t time);

// Asks for a frame in a while, so that drawn ages move on without input.
void refresh_ages_later();

}  // namespace git_client
