#include "repository/worktree_patch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "repository/open_repository.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/synthesized_diffs.hpp"

namespace git_client {
namespace {

bool path_less(const FileEntry& a, const FileEntry& b) { return a.path < b.path; }

// Whether a folder holds a repository of its own (a submodule or a nested
// clone): the status of a path inside one is the state of its folder.
bool holds_repository(const std::string& folder) {
    struct stat st;
    return lstat((folder + ".git").c_str(), &st) == 0;
}

bool inside_nested_repository(const std::string& workdir, const std::string& path) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (holds_repository(workdir + path.substr(0, slash + 1))) return true;
    }
    return holds_repository(workdir + path + "/");
}

// Whether `path` is one of `roots` or lies below one.
bool covered(const std::set<std::string, std::less<>>& roots, std::string_view path) {
    if (roots.count(path) != 0) return true;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        if (roots.count(path.substr(0, slash)) != 0) return true;
    }
    return false;
}

// The list without its entries under `roots`, with `fresh` merged in by path.
std::vector<FileEntry> merged(const std::vector<FileEntry>& list, const std::set<std::string, std::less<>>& roots,
                              std::vector<FileEntry> fresh) {
    std::vector<FileEntry> kept;
    kept.reserve(list.size() + fresh.size());
    for (const FileEntry& entry : list) {
        if (!covered(roots, entry.path)) kept.push_back(entry);
    }
    std::vector<FileEntry> out;
    out.reserve(kept.size() + fresh.size());
    std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
               std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()), std::back_inserter(out),
               path_less);
    return out;
}

// Roughly how many bytes of untracked files show their lines.
std::size_t untracked_shown_bytes(const std::map<DiffKey, FileDiff>& diffs, const std::vector<FileEntry>& untracked,
                                  const std::set<std::string, std::less<>>* skip) {
    std::size_t total = 0;
    for (const FileEntry& entry : untracked) {
        if (skip != nullptr && covered(*skip, entry.path)) continue;
        auto it = diffs.find(DiffKey{entry.path, false});
        if (it == diffs.end()) continue;
        for (const DiffLine& line : it->second.lines) {
            if (line.kind == LineKind::Added) total += line.text.size() + 1;
        }
    }
    return total;
}

}  // namespace

std::optional<WorktreePatch> read_worktree_patch(const std::string& repository, const std::vector<std::string>& paths,
                                                 const std::atomic<bool>* cancelled) {
    Libgit2Guard libgit2;
    auto opened = open_repository(repository);
    if (!opened) return std::nullopt;
    git_repository* repo = opened->get();
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return std::nullopt;
    for (const std::string& path : paths) {
        if (path.empty() || inside_nested_repository(workdir, path)) return std::nullopt;
    }

    RepoSnapshot part;
    if (!read_status_lists(repo, part, &paths)) return std::nullopt;
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) return std::nullopt;
    // The index did not change: of the staged list only conflicted files read the working tree.
    std::erase_if(part.staged, [](const FileEntry& entry) { return entry.status != FileStatus::Conflicted; });
    read_worktree_diffs(repo, part);
    fix_intent_to_add_diffs(repo, part);
    add_conflict_diffs(repo, part);

    WorktreePatch patch;
    patch.paths = paths;
    patch.unstaged = std::move(part.unstaged);
    patch.untracked = std::move(part.untracked);
    patch.conflicted = std::move(part.staged);
    patch.diffs = std::move(part.diffs);
    return patch;
}

bool apply_worktree_patch(RepoSnapshot& snapshot, WorktreePatch patch, std::map<DiffKey, FileDiff>& replaced) {
    // A whole re-read lists entries in path order, except that a staged rename
    // places its working-tree side by its source.
    for (const std::vector<FileEntry>* list : {&snapshot.unstaged, &snapshot.untracked, &patch.unstaged, &patch.untracked}) {
        if (!std::is_sorted(list->begin(), list->end(), path_less)) return false;
    }
    for (const FileEntry& entry : snapshot.staged) {
        if (entry.status == FileStatus::Renamed) return false;
    }
    const std::set<std::string, std::less<>> roots(patch.paths.begin(), patch.paths.end());
    // Untracked files share a budget for their lines, spent in list order: near
    // it, which files show lines depends on all of them.
    if (!snapshot.untracked.empty() || !patch.untracked.empty()) {
        const std::size_t shown = untracked_shown_bytes(snapshot.diffs, snapshot.untracked, &roots) +
                                  untracked_shown_bytes(patch.diffs, patch.untracked, nullptr);
        if (shown + kUntrackedDiffFileLimit > kUntrackedDiffTotalLimit) return false;
    }

    snapshot.unstaged = merged(snapshot.unstaged, roots, std::move(patch.unstaged));
    snapshot.untracked = merged(snapshot.untracked, roots, std::move(patch.untracked));
    for (FileEntry& entry : snapshot.staged) {
        if (entry.status != FileStatus::Conflicted || !covered(roots, entry.path)) continue;
        auto fresh = std::find_if(patch.conflicted.begin(), patch.conflicted.end(),
                                  [&](const FileEntry& e) { return e.path == entry.path; });
        entry.added = fresh != patch.conflicted.end() ? fresh->added : 0;
        entry.removed = fresh != patch.conflicted.end() ? fresh->removed : 0;
        if (auto node = snapshot.diffs.extract(DiffKey{entry.path, true})) replaced.insert(std::move(node));
    }
    for (auto it = snapshot.diffs.begin(); it != snapshot.diffs.end();) {
        auto next = std::next(it);
        if (!it->first.staged && covered(roots, it->first.path)) replaced.insert(snapshot.diffs.extract(it));
        it = next;
    }
    for (auto& [key, diff] : patch.diffs) snapshot.diffs.insert_or_assign(key, std::move(diff));
    return true;
}

}  // namespace git_client
