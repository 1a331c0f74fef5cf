// In-memory edits of the sample repository, which has no disk behind it.
#include <chrono>
#include <cstdio>

#include "app/git_client_app.hpp"
#include "repository/utf8.hpp"

namespace git_client {

namespace {

// The id of the commit made on the sample: number of commits × 503 + 2576 in
// lower-case hex, at least 7 digits.
std::string sample_commit_id(std::size_t commit_count) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%07llx", static_cast<unsigned long long>(commit_count * 503 + 2576));
    return buffer;
}

}  // namespace

void GitClientApp::sample_move_entry(ChangeArea from, std::size_t index) {
    auto& source = change_list(snapshot, from);
    if (index >= source.size()) return;
    FileEntry entry = std::move(source[index]);
    source.erase(source.begin() + static_cast<std::ptrdiff_t>(index));
    const ChangeArea to = from == ChangeArea::Staged ? ChangeArea::Unstaged : ChangeArea::Staged;
    entry.area = to;
    if (from == ChangeArea::Untracked) entry.status = FileStatus::Added;
    // The file's diff follows it to the other side, so the moved entry still shows one.
    const DiffKey old_key{entry.path, from == ChangeArea::Staged};
    const DiffKey new_key{entry.path, to == ChangeArea::Staged};
    if (auto it = snapshot.diffs.find(old_key); it != snapshot.diffs.end() && !snapshot.diffs.count(new_key)) {
        auto node = snapshot.diffs.extract(it);
        node.key() = new_key;
        snapshot.diffs.insert(std::move(node));
    }
    change_list(snapshot, to).push_back(std::move(entry));
    reset_selection();
}

void GitClientApp::sample_commit(const std::string& message) {
    CommitRow row;
    row.id = sample_commit_id(snapshot.commits.size());
    const auto line_break = message.find('\n');
    row.summary = message.substr(0, line_break);
    if (line_break != std::string::npos) row.body = std::string(trim_ws(message.substr(line_break + 1)));
    row.author_name = snapshot.user_name;
    row.author_email = snapshot.user_email;
    row.time = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    if (!snapshot.commits.empty()) {
        CommitRow& previous = snapshot.commits.front();
        row.parents.push_back(previous.id);
        std::erase_if(previous.refs, [&](const RefLabel& label) {
            return label.kind == RefKind::Head || label.name == snapshot.head;
        });
    }
    row.refs = {RefLabel{"HEAD", RefKind::Head}, RefLabel{snapshot.head, RefKind::Branch}};
    row.files = std::move(snapshot.staged);
    snapshot.staged.clear();
    snapshot.commits.insert(snapshot.commits.begin(), std::move(row));
    recompute_graph();
}

}  // namespace git_client
