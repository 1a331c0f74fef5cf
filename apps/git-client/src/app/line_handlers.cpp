// Choosing lines of a hunk and staging, unstaging or discarding just those.
#include "app/git_client_app.hpp"
#include "repository/operations_lines.hpp"

namespace git_client {

namespace {

bool is_change(const DiffLine& line) { return line.kind == LineKind::Added || line.kind == LineKind::Removed; }

}  // namespace

// Returns the choice only if it still belongs to the diff on show. Since `lines` is ascending and
// applies_to has ruled out an empty one, checking the last index covers them all.
const LineChoice* GitClientApp::chosen_lines() const {
    const FileEntry* entry = selected_entry();
    const FileDiff* diff = selected_diff();
    if (!entry || !diff) return nullptr;
    const DiffKey key{entry->path, selection->list == ChangeArea::Staged};
    if (!line_choice.applies_to(key, diff) || line_choice.lines.back() >= diff->lines.size()) return nullptr;
    return &line_choice;
}

// Handles a press on one line: it starts a new choice, extends the present one, or toggles the
// line. Context lines are ignored, and a choice never spans two hunks.
void GitClientApp::press_line(std::size_t line, bool extend) {
    const FileEntry* entry = selected_entry();
    const FileDiff* diff = selected_diff();
    if (!entry || !diff || line >= diff->lines.size() || !is_change(diff->lines[line])) return;
    const DiffKey key{entry->path, selection->list == ChangeArea::Staged};
    const std::size_t hunk = diff->lines[line].hunk;
    // Changing the choice disarms a discard, so a confirmation given for one set of lines cannot
    // apply to another.
    pending_discard = PendingDiscard::none();
    // chosen_lines comes first because hunk numbers repeat between diffs: hunk 0 of a file shown
    // earlier must not count as this hunk 0.
    const bool same_hunk = chosen_lines() != nullptr && line_choice.hunk == hunk;
    if (!same_hunk) {
        line_choice = LineChoice{key, diff, hunk, {line}, line, line};
        return;
    }
    auto& lines = line_choice.lines;
    line_choice.cursor = line;
    if (extend && line_choice.anchor) {
        // Every change between the anchor and this line joins the choice.
        const std::size_t from = std::min(*line_choice.anchor, line), to = std::max(*line_choice.anchor, line);
        for (std::size_t i = from; i <= to; ++i) {
            if (is_change(diff->lines[i]) && diff->lines[i].hunk == hunk && !line_choice.contains(i)) {
                lines.insert(std::upper_bound(lines.begin(), lines.end(), i), i);
            }
        }
        return;
    }
    if (line_choice.contains(line)) {
        lines.erase(std::lower_bound(lines.begin(), lines.end(), line));
        // Also drops the anchor and cursor, so the next press starts a fresh choice.
        if (lines.empty()) line_choice.clear();
        return;
    }
    lines.insert(std::upper_bound(lines.begin(), lines.end(), line), line);
    line_choice.anchor = line;
}

// Moves the choice to the next changed line in the direction of `step`; only its sign counts.
// Returns the line the cursor ends on, or nothing when there is no line to choose and no choice
// yet.
std::optional<std::size_t> GitClientApp::step_line_choice(int step, bool extend, std::size_t start) {
    const FileEntry* entry = selected_entry();
    const FileDiff* diff = selected_diff();
    if (!entry || !diff || diff->lines.empty()) return std::nullopt;
    const auto& lines = diff->lines;
    const LineChoice* choice = chosen_lines();
    // With nothing chosen, the first change at or past `start` in the step's direction.
    std::size_t at = std::min(start, lines.size() - 1);
    bool include_at = true;
    if (choice) {
        // Without a cursor, the walk starts from the end of the choice that faces the direction of
        // travel. The starting line itself is skipped, or the choice would never move.
        at = choice->cursor.value_or(step > 0 ? choice->lines.back() : choice->lines.front());
        include_at = false;
    }
    std::optional<std::size_t> next;
    // Adding std::size_t(-1) wraps round to subtracting one, so 5 becomes 4. The check at the
    // bottom leaves the loop at index 0, before a step could wrap to a huge index.
    for (std::size_t i = at;; i += step > 0 ? 1 : std::size_t(-1)) {
        if ((include_at || i != at) && is_change(lines[i])) {
            next = i;
            break;
        }
        if (step > 0 ? i + 1 >= lines.size() : i == 0) break;
    }
    // No further change that way: an existing choice is left as it is, with its cursor.
    if (!next) return choice ? choice->cursor : std::nullopt;
    pending_discard = PendingDiscard::none();
    const DiffKey key{entry->path, selection->list == ChangeArea::Staged};
    const std::size_t hunk = lines[*next].hunk;
    if (extend && choice && choice->anchor && choice->hunk == hunk) {
        // A range, as Shift with the arrows selects text: exactly the changes between anchor and cursor.
        const std::size_t from = std::min(*choice->anchor, *next), to = std::max(*choice->anchor, *next);
        line_choice.lines.clear();
        for (std::size_t i = from; i <= to; ++i) {
            if (is_change(lines[i]) && lines[i].hunk == hunk) line_choice.lines.push_back(i);
        }
        line_choice.cursor = *next;
        return next;
    }
    if (extend && choice) return choice->cursor;  // a range stays inside its hunk
    line_choice = LineChoice{key, diff, hunk, {*next}, *next, *next};
    return next;
}

// The list the file is shown in decides the direction: lines from the staged list are unstaged,
// others are staged. The hunk must be the one the choice was made in.
void GitClientApp::stage_chosen_lines(std::size_t hunk) {
    if (remote_busy_guard()) return;
    const LineChoice* choice = chosen_lines();
    if (!choice || choice->hunk != hunk || !repository_path) return;
    const FileEntry* entry = selected_entry();
    const bool staged = selection->list == ChangeArea::Staged;
    const OpResult result = apply_lines(*repository_path, entry->path, hunk, choice->lines,
                                        staged ? LineAction::Unstage : LineAction::Stage, *selected_diff());
    // `choice` points at line_choice, so it is empty from here on. After a failure the lines stay
    // chosen for another try.
    if (result) line_choice.clear();
    finish_local_operation(result);
}

void GitClientApp::press_discard_lines(std::size_t hunk) {
    const LineChoice* choice = chosen_lines();
    if (!choice || choice->hunk != hunk) return;
    if (!pending_discard.is_lines(hunk)) {
        pending_discard = PendingDiscard::lines_in(hunk);
        return;
    }
    // Disarmed before the guard, so a second press that is refused has to be confirmed from the
    // start.
    pending_discard = PendingDiscard::none();
    if (remote_busy_guard() || !repository_path) return;
    const FileEntry* entry = selected_entry();
    const OpResult result =
        apply_lines(*repository_path, entry->path, hunk, choice->lines, LineAction::Discard, *selected_diff());
    if (result) line_choice.clear();
    finish_local_operation(result);
}

}  // namespace git_client
