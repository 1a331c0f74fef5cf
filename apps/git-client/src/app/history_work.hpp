#pragma once
// History's reads that run off the interface thread: the changed files of the
// selected commit, and the search behind the commit filter. One job of each
// kind at a time; a newer request supersedes an older one, and each frame's
// poll applies what has finished.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framework/widget/text_input.hpp"
#include "repository/commit_changes.hpp"
#include "repository/commit_graph.hpp"
#include "repository/commit_search.hpp"
#include "repository/latest_job.hpp"

namespace git_client {

class GitClientApp;

// Most matches the filter lists.
inline constexpr std::size_t kFilterMatchLimit = 400;

// The commit filter (Ctrl+F on History): while it is open and its text is not
// empty, the list shows the matches of the whole history instead of the newest commits.
struct HistoryFilter {
    HistoryFilter();
    bool open = false;
    vesk_ui::widget::text_input::TextInput input;
    LatestJob<CommitSearch> job{"git-search"};
    std::string requested;               // the text the job searches (or searched) for
    std::optional<CommitSearch> result;  // the last finished search for `requested`
    GraphLayout graph;                   // lanes of the matches
    std::string selected_before;         // the commit selected when the filter opened
};

struct HistoryWork {
    LatestJob<CommitChanges> changes_job{"git-commit-diff"};
    std::string requested_id;                // the commit the job reads (or last read)
    std::optional<CommitChanges> changes;    // the last finished read
    std::optional<std::string> open_file;    // the changed file whose diff shows below the list
    HistoryFilter filter;
};

// The app's history work, made on first use.
HistoryWork& history_work_of(GitClientApp& app);

// Per frame: asks for the selected commit's changes when they are not there
// or asked for yet, and takes a finished read.
void poll_history_work(GitClientApp& app);
// A read is running or queued (frames must keep coming).
bool history_work_busy(const GitClientApp& app);

// The commits the list shows (the filter's matches, else the snapshot's) and their lanes.
const std::vector<CommitRow>& listed_commits(const GitClientApp& app);
const GraphLayout& listed_graph(const GitClientApp& app);
// The filter is open on the History screen.
bool history_filter_open(const GitClientApp& app);
// Ctrl+F: opens the filter with its input focused. Escape: closes it and
// selects the chosen match among the newest commits when it is one of them.
void open_history_filter(GitClientApp& app);
void close_history_filter(GitClientApp& app);
// Moves the selection within the listed commits.
void move_listed_selection(GitClientApp& app, long step);

// The changes of `id` when they have been read; null while reading or for another commit.
const CommitChanges* commit_changes_for(const GitClientApp& app, const std::string& id);

}  // namespace git_client
