#pragma once
// Tag following from a local path. libgit2's transport for local paths copies
// every object the other repository's tags need, so its tag following (which
// takes a tag once its object is here) brings every tag the remote has. git
// follows only tags on the history it fetched or already had.
#include <git2.h>

#include <string>
#include <vector>

namespace git_client {

// The remote's tags whose object (or what it points at) is here already:
// git follows those whatever it fetches. Read from the connected remote's
// advertisement, before anything is downloaded.
std::vector<std::string> tags_already_here(git_repository* repo, git_remote* remote);

// Removes those of `created` (tags this fetch made by tag following) that are
// neither in `already_here` nor on a commit another reference reaches.
void drop_tags_off_fetched_history(git_repository* repo, const std::vector<std::string>& created,
                                   const std::vector<std::string>& already_here);

}  // namespace git_client
