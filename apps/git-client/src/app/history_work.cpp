/*
 * Runs the commit filter and the reading of a commit's changed files as background jobs, and
 * applies their results on the per-frame poll. poll_history_work takes finished work first, then
 * starts what the selected commit still needs. Each job is paired with a record of what was last
 * requested, so a late answer to an older question is dropped. Everything that reads the commit
 * list or moves its selection goes through listed_commits, since app.selected_commit is an index
 * into whichever list is showing, the matches or the snapshot.
 */
#include "app/history_work.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "app/git_client_app.hpp"
#include "repository/utf8.hpp"

namespace git_client {

HistoryFilter::HistoryFilter()
    : input(vesk_ui::widget::text_input::TextInput::local()
                .with_id("git.history-filter")
                .with_label("Find commits")
                .with_placeholder("Find commits by message, author or id\u2026")
                .with_text_size(12.5f)
                .with_kind(vesk_ui::widget::text_input::kind::kSingleLine)) {}

namespace {

// Until the first search has finished there is no result, so the snapshot's commits stay listed.
// During a later search the previous matches stay, because the result is replaced only when the
// new one arrives.
bool showing_matches(const GitClientApp& app) {
    if (!app.history_work) return false;
    const HistoryFilter& f = app.history_work->filter;
    return f.open && f.result.has_value() && !trim_ws(f.requested).empty();
}

// Starts a search when the filter's text changed and takes a finished one.
void poll_filter(GitClientApp& app, HistoryFilter& f) {
    if (auto finished = f.job.poll()) {
        // If the text went from "fi" to "fix" while the search ran, an answer for "fi" no longer
        // equals `requested` and is dropped.
        if (finished->query == f.requested) {
            // Matches carry the labels the newest commits have.
            std::unordered_map<std::string, const std::vector<RefLabel>*> refs;
            // The map holds pointers into the snapshot's rows, which is fine only because the
            // snapshot does not change before the loop below has copied the labels.
            for (const CommitRow& row : app.snapshot.commits) refs.emplace(row.id, &row.refs);
            for (CommitRow& row : finished->matches) {
                if (auto it = refs.find(row.id); it != refs.end()) row.refs = *it->second;
            }
            f.graph = layout_graph(finished->matches);
            f.result = std::move(*finished);
            // The old index belonged to the list shown before, so the selection and the scroll
            // position start again at the top.
            app.select_commit(0);
            app.commit_list_scroll = 0.0;
        }
    }
    if (!f.open || !app.repository_path) return;
    const std::string text = f.input.text();
    if (text == f.requested) return;
    // Recorded before the blank check, so a text of spaces cancels the job once and later frames
    // return at the comparison above.
    f.requested = text;
    if (trim_ws(text).empty()) {
        f.job.cancel();
        f.result.reset();
        return;
    }
    f.job.request([path = *app.repository_path, text](const std::atomic<bool>& cancelled) {
        return search_commits(path, text, kFilterMatchLimit, cancelled);
    });
}

}  // namespace

const std::vector<CommitRow>& listed_commits(const GitClientApp& app) {
    return showing_matches(app) ? app.history_work->filter.result->matches : app.snapshot.commits;
}

const GraphLayout& listed_graph(const GitClientApp& app) {
    return showing_matches(app) ? app.history_work->filter.graph : app.graph;
}

bool history_filter_open(const GitClientApp& app) {
    return app.screen == Screen::History && app.history_work && app.history_work->filter.open;
}

void open_history_filter(GitClientApp& app) {
    HistoryFilter& f = history_work_of(app).filter;
    if (!f.open) {
        const auto& commits = app.snapshot.commits;
        // Kept as an id, because an index would lose its meaning once the matches replace the
        // list. Pressing Ctrl+F again while the filter is open keeps the first value.
        f.selected_before = app.selected_commit < commits.size() ? commits[app.selected_commit].id : std::string();
    }
    f.open = true;
    f.input.set_focused(true);
}

void close_history_filter(GitClientApp& app) {
    if (!app.history_work || !app.history_work->filter.open) return;
    HistoryFilter& f = app.history_work->filter;
    const auto& listed = listed_commits(app);
    // Must be copied before the resets below: they switch listed_commits back to the snapshot, and
    // `listed` may refer into the result that is destroyed.
    const std::string chosen = app.selected_commit < listed.size() ? listed[app.selected_commit].id : f.selected_before;
    f.open = false;
    f.input.set_focused(false);
    f.input.set_text("");
    f.requested.clear();
    f.job.cancel();
    f.result.reset();
    const auto& commits = app.snapshot.commits;
    auto it = std::find_if(commits.begin(), commits.end(), [&](const CommitRow& row) { return row.id == chosen; });
    // A match from deep in the history may not be among the snapshot's commits. The selection then
    // returns to the commit from before the filter, or to the first row when that one is gone too.
    if (it == commits.end()) {
        it = std::find_if(commits.begin(), commits.end(),
                          [&](const CommitRow& row) { return row.id == f.selected_before; });
    }
    app.select_commit(it == commits.end() ? 0 : static_cast<std::size_t>(it - commits.begin()));
}

void move_listed_selection(GitClientApp& app, long step) {
    const auto& listed = listed_commits(app);
    if (listed.empty()) return;
    const long last = static_cast<long>(listed.size()) - 1;
    // Signed arithmetic lets the step pass either end before the clamp. With 5 commits listed and
    // 3 selected, a step of 10 gives 13 and lands on 4; a step of -10 gives -7 and lands on 0.
    app.select_commit(static_cast<std::size_t>(std::clamp(static_cast<long>(app.selected_commit) + step, 0L, last)));
}

HistoryWork& history_work_of(GitClientApp& app) {
    if (!app.history_work) app.history_work = std::make_shared<HistoryWork>();
    return *app.history_work;
}

void poll_history_work(GitClientApp& app) {
    const bool wanted = app.repository_path && app.screen == Screen::History;
    // Away from History, existing work is still polled so that finished jobs are taken, but none
    // is created just for that.
    if (!wanted && !app.history_work) return;
    HistoryWork& work = history_work_of(app);
    if (auto finished = work.changes_job.poll()) {
        if (finished->id == work.requested_id) work.changes = std::move(*finished);
    }
    poll_filter(app, work.filter);
    // Reads start only for what the History screen shows.
    if (!wanted) return;
    const auto& listed = listed_commits(app);
    if (app.selected_commit >= listed.size()) return;
    const std::string id = listed[app.selected_commit].id;
    if (!listed[app.selected_commit].files.empty()) return;  // the files came with the commit
    // The id stays recorded after the read ends, so a commit is not read again on every frame.
    if (id == work.requested_id) return;
    work.requested_id = id;
    work.open_file.reset();
    work.changes_job.request([path = *app.repository_path, id](const std::atomic<bool>& cancelled) {
        return read_commit_changes(path, id, cancelled);
    });
}

bool history_work_busy(const GitClientApp& app) {
    return app.history_work && (app.history_work->changes_job.busy() || app.history_work->filter.job.busy());
}

// The id check matters because `changes` keeps the previous commit's files while the next read
// runs. The pointer leads into app state that a later poll can overwrite, so it should not be kept
// across frames.
const CommitChanges* commit_changes_for(const GitClientApp& app, const std::string& id) {
    if (!app.history_work || !app.history_work->changes || app.history_work->changes->id != id) return nullptr;
    return &*app.history_work->changes;
}

}  // namespace git_client
