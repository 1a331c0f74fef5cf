#pragma once
// The repository's own content filters (`filter=<driver>` in attributes, with
// `filter.<driver>.clean` and `.smudge` commands in the configuration), which
// libgit2 does not run by itself. Registered with libgit2, they take part in
// everything that moves content between the working tree and the object
// database: status, diffs, staging, checkouts and stashes.
namespace git_client {

// Registers the filter drivers with libgit2 unless they are registered
// already; libgit2 must be started. Any thread.
void register_filter_drivers();

}  // namespace git_client
