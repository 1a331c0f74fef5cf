#pragma once
// One complete, self-contained read of a repository. Holds no libgit2 object
// and stays valid after the repository changes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "repository/diff_model.hpp"

namespace git_client {

enum class ChangeArea : std::uint8_t { Staged = 0, Unstaged = 1, Untracked = 2 };

// TypeChanged: the kind of entry changed (a file became a symbolic link, or
// the other way round).
enum class FileStatus : std::uint8_t {
    Added = 0, Modified = 1, Deleted = 2, Renamed = 3, Untracked = 4, Conflicted = 5, TypeChanged = 6
};

// The one-letter form of a status: a character of "AMDR?!T".
char status_letter(FileStatus status);

struct FileEntry {
    // Repository-relative, "/"-separated: the name's real bytes, which may not
    // be UTF-8; draw it through printable_name.
    std::string path;
    std::optional<std::string> old_path;  // rename source
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    ChangeArea area = ChangeArea::Staged;
    FileStatus status = FileStatus::Modified;

    bool operator==(const FileEntry&) const = default;
};

enum class RefKind : std::uint8_t { Head = 0, Branch = 1, RemoteBranch = 2, Tag = 3 };

struct RefLabel {
    std::string name;
    RefKind kind = RefKind::Branch;

    bool operator==(const RefLabel&) const = default;
};

struct CommitRow {
    std::string id;  // full 40-character hex id
    std::string summary;
    std::string body;
    std::string author_name;
    std::string author_email;
    std::vector<std::string> parents;
    std::vector<RefLabel> refs;
    std::vector<FileEntry> files;
    std::int64_t time = 0;  // committer time, seconds since the epoch
    std::size_t lane = 0;
    // The history is cut below this commit: a parent was never fetched (a
    // shallow clone) or cannot be read.
    bool boundary = false;

    bool operator==(const CommitRow&) const = default;
};

struct BranchRow {
    std::string name;    // "main", or "origin/main" for a remote-tracking branch
    std::string target;  // abbreviated id; empty for a symbolic reference
    std::optional<std::string> upstream;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    bool is_head = false;
    bool is_remote = false;
    // The configured upstream no longer exists (git's "[gone]", e.g. deleted on
    // the remote and pruned): `upstream` names it, and there are no counts.
    bool upstream_gone = false;

    bool operator==(const BranchRow&) const = default;
};

struct TagRow {
    std::string name;
    std::string target;  // abbreviated id of what refs/tags/<name> resolves to
    std::optional<std::string> message;  // annotated tags only

    bool operator==(const TagRow&) const = default;
};

struct StashRow {
    std::string message;
    std::string branch;  // from a "WIP on <branch>:" message, else empty
    std::size_t index = 0;
    // The stash's commit: stashes made on the same commit share their message.
    std::string id;

    bool operator==(const StashRow&) const = default;
};

struct RemoteRow {
    std::string name;
    std::string url;

    bool operator==(const RemoteRow&) const = default;
};

// An operation the repository is in the middle of, as git records it.
enum class InProgress : std::uint8_t { None = 0, Merging, Rebasing, CherryPicking, Reverting, Bisecting, Applying };

struct RepoState {
    InProgress kind = InProgress::None;
    std::string subject;                 // what is merged or picked, e.g. "feature/x"; may be empty
    std::optional<std::string> message;  // the prepared commit message (MERGE_MSG), comments removed

    bool operator==(const RepoState&) const = default;
};

// Lower-case verb of a state for the header, e.g. "merging"; empty for None.
const char* in_progress_verb(InProgress kind);

struct RepoSnapshot {
    std::string name;
    std::string head;
    std::string path;  // working directory, ends with "/"; empty when bare
    std::vector<FileEntry> staged;
    std::vector<FileEntry> unstaged;
    std::vector<FileEntry> untracked;
    std::vector<CommitRow> commits;
    std::vector<BranchRow> branches;
    std::vector<TagRow> tags;
    std::vector<StashRow> stashes;
    std::vector<RemoteRow> remotes;
    std::string user_name;
    std::string user_email;
    std::size_t graph_width = 0;
    std::map<DiffKey, FileDiff> diffs;
    RepoState state;
    // Why the file lists are empty because they could not be read; empty when they were read.
    std::string lists_unreadable;

    bool operator==(const RepoSnapshot&) const = default;
};

// Reads the repository at or above `path`; absent when there is none. Every
// later failure only leaves the affected part empty.
std::optional<RepoSnapshot> load_snapshot(const std::string& path);

}  // namespace git_client
