/*
 * Works out from the files in the git directory, and from libgit2's state code, which operation a
 * repository is in the middle of, and clears those files away once it is over. read_state is the
 * hub: it maps the libgit2 state, lets a recorded sequence fill in where that shows none, then
 * adds the prepared message and a subject naming what is being merged, picked or reverted. A file
 * that cannot be read counts as absent, and no function here reports an error.
 */
#include "repository/repo_state.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "repository/git_handles.hpp"
#include "repository/oid_text.hpp"
#include "repository/utf8.hpp"

namespace git_client {
namespace {

std::string read_git_file(git_repository* repo, const char* name) {
    std::ifstream in(std::filesystem::path(git_repository_path(repo)) / name, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

InProgress kind_of(int state) {
    switch (state) {
        case GIT_REPOSITORY_STATE_MERGE: return InProgress::Merging;
        case GIT_REPOSITORY_STATE_REVERT:
        case GIT_REPOSITORY_STATE_REVERT_SEQUENCE: return InProgress::Reverting;
        case GIT_REPOSITORY_STATE_CHERRYPICK:
        case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE: return InProgress::CherryPicking;
        case GIT_REPOSITORY_STATE_BISECT: return InProgress::Bisecting;
        case GIT_REPOSITORY_STATE_REBASE:
        case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
        case GIT_REPOSITORY_STATE_REBASE_MERGE: return InProgress::Rebasing;
        case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
        case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE: return InProgress::Applying;
        default: return InProgress::None;
    }
}

// The quoted name in a message's first line, as in "Merge branch 'feature/x'".
std::string quoted_subject(const std::string& message) {
    const std::string first = message.substr(0, message.find('\n'));
    const auto open = first.find('\'');
    if (open == std::string::npos) return {};
    const auto close = first.find('\'', open + 1);
    if (close == std::string::npos) return {};
    // For "Merge branch 'feature/x' into dev" open is 13 and close is 23, so the 9 characters from
    // 14 on give feature/x.
    return first.substr(open + 1, close - open - 1);
}

std::string short_id_in(git_repository* repo, const char* file) {
    git_oid id;
    const std::string text = read_git_file(repo, file);
    // The length is checked first because git_oid_fromstrn is told to read a full id. Text after
    // it is ignored, so a MERGE_HEAD with several ids yields the first.
    if (text.size() < GIT_OID_HEXSZ || git_oid_fromstrn(&id, text.data(), GIT_OID_HEXSZ) < 0) return {};
    return oid_short(id);
}

// The operation a cherry-pick or revert sequence records in sequencer/todo,
// read as git reads it: the sequence stays in progress between its commits,
// when CHERRY_PICK_HEAD and REVERT_HEAD are gone.
InProgress sequence_in_progress(git_repository* repo) {
    const std::string todo = read_git_file(repo, "sequencer/todo");
    const auto start = todo.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return InProgress::None;
    // From "pick 1a2b3c4 Fix" start is 0 and end is 4, leaving "pick"; only the first instruction
    // is looked at.
    const auto end = todo.find_first_of(" \t", start);
    if (end == std::string::npos) return InProgress::None;
    const std::string command = todo.substr(start, end - start);
    if (command == "pick" || command == "p") return InProgress::CherryPicking;
    if (command == "revert") return InProgress::Reverting;
    return InProgress::None;
}

}  // namespace

const char* in_progress_verb(InProgress kind) {
    switch (kind) {
        case InProgress::None: return "";
        case InProgress::Merging: return "merging";
        case InProgress::Rebasing: return "rebasing";
        case InProgress::CherryPicking: return "cherry-picking";
        case InProgress::Reverting: return "reverting";
        case InProgress::Bisecting: return "bisecting";
        case InProgress::Applying: return "applying patches";
    }
    return "";
}

std::vector<git_oid> merge_heads(git_repository* repo) {
    std::vector<git_oid> ids;
    // The lambda captures nothing so that it converts to the C callback type; the vector travels
    // as the payload. Returning 0 keeps the walk going.
    git_repository_mergehead_foreach(
        repo,
        [](const git_oid* id, void* payload) {
            static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
            return 0;
        },
        &ids);
    return ids;
}

namespace {

// What starts a comment line in a prepared message: core.commentChar, "#"
// when it is unset or "auto" (git writes MERGE_MSG with "#" then).
std::string comment_prefix(git_repository* repo) {
    GitPtr<git_config> config;
    if (git_repository_config_snapshot(out_ptr(config), repo) < 0) return "#";
    GitBuf value;
    if (git_config_get_string_buf(&value.buf, config.get(), "core.commentChar") != 0 || value.buf.ptr == nullptr) {
        return "#";
    }
    const std::string text = value.buf.ptr;
    if (text.empty() || text == "auto") return "#";
    return text;
}

}  // namespace

std::string prepared_message(git_repository* repo) {
    std::istringstream in(read_git_file(repo, "MERGE_MSG"));
    const std::string comment = comment_prefix(repo);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(comment)) continue;
        kept += line;
        kept += '\n';
    }
    while (kept.size() >= 2 && kept[kept.size() - 1] == '\n' && kept[kept.size() - 2] == '\n') kept.pop_back();
    // Trimming serves this test alone: a message of nothing but blank lines counts as none, while
    // other messages keep their leading blank lines.
    if (trim_ws(kept).empty()) return {};
    return kept;
}

void remove_concluded_state(git_repository* repo) {
    const std::filesystem::path git_dir(git_repository_path(repo));
    // Passing an error code keeps a failed or needless removal from throwing, so the rest of the
    // cleanup still runs.
    std::error_code ec;
    // git ends a cherry-pick or revert sequence when the todo holds only the
    // pick being concluded (one line).
    if (std::filesystem::exists(git_dir / "CHERRY_PICK_HEAD", ec) || std::filesystem::exists(git_dir / "REVERT_HEAD", ec)) {
        const std::string todo = read_git_file(repo, "sequencer/todo");
        const auto eol = todo.find('\n');
        if (!todo.empty() && (eol == std::string::npos || eol + 1 == todo.size())) {
            std::filesystem::remove_all(git_dir / "sequencer", ec);
        }
    }
    // These go last, since the check above needs CHERRY_PICK_HEAD or REVERT_HEAD still in place.
    for (const char* name :
         {"MERGE_HEAD", "MERGE_MODE", "MERGE_MSG", "CHERRY_PICK_HEAD", "REVERT_HEAD", "AUTO_MERGE", "SQUASH_MSG"}) {
        std::filesystem::remove(git_dir / name, ec);
    }
}

// The iterator takes one step per path, whichever of its three stages exist, so the steps are the
// count. A failure to start reads as no conflicts.
std::size_t conflicted_paths(git_index* index) {
    git_index_conflict_iterator* raw = nullptr;
    if (git_index_conflict_iterator_new(&raw, index) < 0) return 0;
    std::size_t count = 0;
    const git_index_entry *ancestor = nullptr, *ours = nullptr, *theirs = nullptr;
    while (git_index_conflict_next(&ancestor, &ours, &theirs, raw) == 0) ++count;
    git_index_conflict_iterator_free(raw);
    return count;
}

RepoState read_state(git_repository* repo) {
    RepoState state;
    state.kind = kind_of(git_repository_state(repo));
    // Between two commits of a sequence libgit2 may report nothing, or only a bisection under way;
    // the sequence then takes precedence. Other states are kept as found.
    if (state.kind == InProgress::None || state.kind == InProgress::Bisecting) {
        if (const InProgress sequence = sequence_in_progress(repo); sequence != InProgress::None) state.kind = sequence;
    }
    if (state.kind == InProgress::None) return state;
    const std::string message = prepared_message(repo);
    // Text that is not valid UTF-8 is left out of the state, yet the raw message still serves
    // below to find the subject.
    if (!message.empty() && utf8_or_none(message.c_str())) state.message = message;
    switch (state.kind) {
        case InProgress::Merging:
            state.subject = quoted_subject(message);
            if (state.subject.empty()) state.subject = short_id_in(repo, "MERGE_HEAD");
            break;
        case InProgress::CherryPicking: state.subject = short_id_in(repo, "CHERRY_PICK_HEAD"); break;
        case InProgress::Reverting: state.subject = short_id_in(repo, "REVERT_HEAD"); break;
        default: break;
    }
    // The quoted name comes from the unchecked message, so it needs its own check.
    if (!utf8_or_none(state.subject.c_str())) state.subject.clear();
    return state;
}

}  // namespace git_client
