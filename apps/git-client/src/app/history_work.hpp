#pragma once
// History's reads that run off the interface thread: the changed files of the
// selected commit. One job at a time; a newer selection supersedes an older
// read, and each frame's poll applies what has finished.
#include <optional>
#include <string>

#include "repository/commit_changes.hpp"
#include "repository/latest_job.hpp"

namespace git_client {

class GitClientApp;

struct HistoryWork {
    LatestJob<CommitChanges> changes_job{"git-commit-diff"};
    std::string requested_id;                // the commit the job reads (or last read)
    std::optional<CommitChanges> changes;    // the last finished read
    std::optional<std::string> open_file;    // the changed file whose diff shows below the list
};

// The app's history work, made on first use.
HistoryWork& history_work_of(GitClientApp& app);

// Per frame: asks for the selected commit's changes when they are not there
// or asked for yet, and takes a finished read.
void poll_history_work(GitClientApp& app);
// A read is running or queued (frames must keep coming).
bool history_work_busy(const GitClientApp& app);

// The changes of `id` when they have been read; null while reading or for another commit.
const CommitChanges* commit_changes_for(const GitClientApp& app, const std::string& id);

}  // namespace git_client
