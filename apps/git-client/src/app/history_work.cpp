#include "app/history_work.hpp"

#include <memory>

#include "app/git_client_app.hpp"

namespace git_client {

HistoryWork& history_work_of(GitClientApp& app) {
    if (!app.history_work) app.history_work = std::make_shared<HistoryWork>();
    return *app.history_work;
}

void poll_history_work(GitClientApp& app) {
    const bool wanted = app.repository_path && app.screen == Screen::History;
    if (!wanted && !app.history_work) return;
    HistoryWork& work = history_work_of(app);
    if (auto finished = work.changes_job.poll()) {
        if (finished->id == work.requested_id) work.changes = std::move(*finished);
    }
    // Reads start only for what the History screen shows.
    if (!wanted) return;
    if (app.selected_commit >= app.snapshot.commits.size()) return;
    const std::string& id = app.snapshot.commits[app.selected_commit].id;
    if (!app.snapshot.commits[app.selected_commit].files.empty()) return;  // the files came with the commit
    if (id == work.requested_id) return;
    work.requested_id = id;
    work.open_file.reset();
    work.changes_job.request([path = *app.repository_path, id](const std::atomic<bool>& cancelled) {
        return read_commit_changes(path, id, cancelled);
    });
}

bool history_work_busy(const GitClientApp& app) { return app.history_work && app.history_work->changes_job.busy(); }

const CommitChanges* commit_changes_for(const GitClientApp& app, const std::string& id) {
    if (!app.history_work || !app.history_work->changes || app.history_work->changes->id != id) return nullptr;
    return &*app.history_work->changes;
}

}  // namespace git_client
