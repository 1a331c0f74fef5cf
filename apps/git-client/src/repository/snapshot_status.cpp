// The three change lists of a snapshot, from one libgit2 status list, and the
// diffs behind them. The lists follow `git status --porcelain=v2`: renames are
// found between HEAD and the index only, as git does by default.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "repository/exact_paths.hpp"
#include "repository/index_tree_cache.hpp"
#include "repository/operations_common.hpp"
#include "repository/rename_source.hpp"
#include "repository/skip_worktree.hpp"
#include "repository/status_halves.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/synthesized_diffs.hpp"

namespace git_client {
namespace {

// Rename detection shared by the status list and the staged diff, so that a
// renamed entry and its diff carry the same paths: libgit2's status finds
// renames with these flags, and, as git status, never breaks a rewritten file
// apart to pair its old content with another path.
constexpr unsigned int kRenameFlags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_FOR_UNTRACKED;

// A renamed entry is listed under the path it now has, so that it matches the
// diffs (keyed by new path) and the file the user can open; the source is kept
// in old_path. Paths keep their real bytes, UTF-8 or not.
std::optional<FileEntry> entry_for(const git_diff_delta* delta, ChangeArea area, FileStatus status) {
    if (delta == nullptr) return std::nullopt;
    const char* path = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    if (path == nullptr || *path == '\0') return std::nullopt;
    FileEntry entry;
    entry.path = path;
    entry.area = area;
    entry.status = status;
    if (status == FileStatus::Renamed && delta->old_file.path != nullptr &&
        std::string_view(delta->old_file.path) != entry.path) {
        entry.old_path = std::string(delta->old_file.path);
    }
    return entry;
}

// A renamed file that was also edited has both the renamed and the modified
// bit: git calls it a rename.
std::optional<FileStatus> index_status(unsigned s) {
    if (s & GIT_STATUS_INDEX_NEW) return FileStatus::Added;
    if (s & GIT_STATUS_INDEX_RENAMED) return FileStatus::Renamed;
    if (s & GIT_STATUS_INDEX_TYPECHANGE) return FileStatus::TypeChanged;
    if (s & GIT_STATUS_INDEX_MODIFIED) return FileStatus::Modified;
    if (s & GIT_STATUS_INDEX_DELETED) return FileStatus::Deleted;
    return std::nullopt;
}

std::optional<FileStatus> worktree_status(unsigned s) {
    if (s & GIT_STATUS_WT_DELETED) return FileStatus::Deleted;
    if (s & GIT_STATUS_WT_TYPECHANGE) return FileStatus::TypeChanged;
    if (s & GIT_STATUS_WT_MODIFIED) return FileStatus::Modified;
    return std::nullopt;
}

// What tells a rewritten file from the one read before.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

std::optional<FileStamp> index_stamp(git_repository* repo) {
    GitPtr<git_index> index;
    if (git_repository_index(out_ptr(index), repo) < 0) return std::nullopt;
    const char* path = git_index_path(index.get());
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// What the index and HEAD hold. libgit2 takes a type-changed file (a file
// staged as a symbolic link) as a possible rename source, and then lists the
// file itself as added; git never pairs away a path the index still holds.
struct StagedSides {
    git_index* index = nullptr;
    git_tree* head = nullptr;

    bool in_index(const std::string& path) const {
        return index != nullptr && git_index_get_bypath(index, path.c_str(), 0) != nullptr;
    }

    // The status git gives an entry libgit2 calls added: a type change or a
    // modification when HEAD has the path.
    FileStatus added_or_changed(const std::string& path) const {
        if (head == nullptr) return FileStatus::Added;
        auto in_head = tree_entry_at(head, path);
        const git_index_entry* staged = index != nullptr ? git_index_get_bypath(index, path.c_str(), 0) : nullptr;
        if (!in_head || !*in_head || staged == nullptr) return FileStatus::Added;
        const auto kind = [](std::uint32_t mode) { return mode & 0170000u; };
        return kind(static_cast<std::uint32_t>(git_tree_entry_filemode(in_head->get()))) == kind(staged->mode)
                   ? FileStatus::Modified
                   : FileStatus::TypeChanged;
    }
};

// Adds a status list's entries to the snapshot's three lists.
void add_entries(const git_status_list* list, const std::unordered_set<std::string>& intent_to_add,
                 const SkipWorktree& skip_worktree, const StagedSides& sides, RepoSnapshot& snapshot) {
    const std::size_t count = git_status_list_entrycount(const_cast<git_status_list*>(list));
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* e = git_status_byindex(const_cast<git_status_list*>(list), i);
        if (e == nullptr) continue;
        const unsigned s = e->status;
        const git_diff_delta* any = e->head_to_index != nullptr ? e->head_to_index : e->index_to_workdir;
        if (any == nullptr) continue;

        if (s & GIT_STATUS_CONFLICTED) {
            if (auto entry = entry_for(any, ChangeArea::Unstaged, FileStatus::Conflicted)) {
                snapshot.staged.push_back(std::move(*entry));
            }
            continue;
        }
        // `git add -N`: nothing staged yet; git lists the file once, as added
        // in the working tree.
        if (auto entry = entry_for(any, ChangeArea::Unstaged, FileStatus::Added);
            entry && intent_to_add.count(entry->path) != 0) {
            if (s & GIT_STATUS_WT_DELETED) entry->status = FileStatus::Deleted;
            snapshot.unstaged.push_back(std::move(*entry));
            // libgit2 takes the entry's empty content as staged, and so pairs
            // it with a deleted empty file as a rename; git finds no renames
            // to such entries, and the deletion stays staged.
            const git_diff_delta* staged = e->head_to_index;
            if ((s & GIT_STATUS_INDEX_RENAMED) && staged != nullptr && staged->old_file.path != nullptr &&
                std::string_view(staged->old_file.path) != delta_path(staged) &&
                !sides.in_index(staged->old_file.path)) {
                FileEntry deleted;
                deleted.path = staged->old_file.path;
                deleted.area = ChangeArea::Staged;
                deleted.status = FileStatus::Deleted;
                snapshot.staged.push_back(std::move(deleted));
            }
            continue;
        }
        if (auto status = index_status(s)) {
            if (auto entry = entry_for(e->head_to_index, ChangeArea::Staged, *status)) {
                if (entry->status == FileStatus::Renamed && entry->old_path && sides.in_index(*entry->old_path)) {
                    entry->status = FileStatus::Added;
                    entry->old_path.reset();
                }
                if (entry->status == FileStatus::Added && sides.head != nullptr) {
                    entry->status = sides.added_or_changed(entry->path);
                }
                snapshot.staged.push_back(std::move(*entry));
            }
        }
        // git does not compare a skip-worktree entry with its file.
        if (!skip_worktree.empty() && e->index_to_workdir != nullptr && e->index_to_workdir->old_file.path != nullptr &&
            skip_worktree.hides(e->index_to_workdir->old_file.path)) {
            continue;
        }
        if (s & GIT_STATUS_WT_NEW) {
            if (auto entry = entry_for(e->index_to_workdir, ChangeArea::Untracked, FileStatus::Untracked)) {
                snapshot.untracked.push_back(std::move(*entry));
            }
        } else if (auto status = worktree_status(s)) {
            if (auto entry = entry_for(e->index_to_workdir, ChangeArea::Unstaged, *status)) {
                snapshot.unstaged.push_back(std::move(*entry));
            }
        }
    }
}

}  // namespace

bool read_status_lists(git_repository* repo, RepoSnapshot& snapshot, const std::vector<std::string>* only) {
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
    if (staged_renames_enabled(repo)) options.flags |= GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
    ExactPaths limit;
    if (only != nullptr && only->empty()) return true;
    if (only != nullptr) {
        for (const std::string& path : *only) limit.add(path);
        limit.apply(options);
    }
    // When the index records HEAD's own tree nothing is staged, and comparing
    // HEAD's trees with the index (every tree of the repository read) is left
    // out. An index rewritten meanwhile is compared in full.
    const std::optional<FileStamp> index_before = index_stamp(repo);
    const bool nothing_staged = index_before && index_matches_head(repo);
    if (nothing_staged) options.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
    std::vector<GitPtr<git_status_list>> lists;
    // Two halves side by side, where a second core can take one.
    if (nothing_staged && only == nullptr && std::thread::hardware_concurrency() != 1) {
        lists = read_status_in_halves(repo, options);
    }
    if (lists.empty()) {
        lists.emplace_back();
        if (git_status_list_new(out_ptr(lists.back()), repo, &options) < 0) return false;
    }
    if (nothing_staged && index_stamp(repo) != index_before) {
        options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
        lists.clear();
        lists.emplace_back();
        if (git_status_list_new(out_ptr(lists.back()), repo, &options) < 0) return false;
    }
    const std::unordered_set<std::string> intent_to_add = intent_to_add_paths(repo);
    const SkipWorktree skip_worktree(repo);
    // Only a rename can leave an added entry that HEAD holds: HEAD's tree is
    // read only then.
    StagedSides sides;
    GitPtr<git_index> index;
    GitPtr<git_object> head_tree;
    bool renamed = false;
    for (const GitPtr<git_status_list>& list : lists) {
        const std::size_t count = git_status_list_entrycount(list.get());
        for (std::size_t i = 0; i < count && !renamed; ++i) {
            const git_status_entry* e = git_status_byindex(list.get(), i);
            renamed = e != nullptr && (e->status & GIT_STATUS_INDEX_RENAMED) != 0;
        }
    }
    if (renamed && git_repository_index(out_ptr(index), repo) == 0) {
        sides.index = index.get();
        if (git_revparse_single(out_ptr(head_tree), repo, "HEAD^{tree}") == 0) {
            sides.head = reinterpret_cast<git_tree*>(head_tree.get());
        }
    }
    for (const GitPtr<git_status_list>& list : lists) {
        add_entries(list.get(), intent_to_add, skip_worktree, sides, snapshot);
    }
    // A conflicted submodule has no entry at stage 0, so libgit2 also lists
    // its folder as an untracked repository; git lists it once, as conflicted.
    if (std::any_of(snapshot.untracked.begin(), snapshot.untracked.end(),
                    [](const FileEntry& e) { return !e.path.empty() && e.path.back() == '/'; })) {
        GitPtr<git_index> conflicts;
        // out_ptr hands the index over at the end of the statement.
        const bool has_index = git_repository_index(out_ptr(conflicts), repo) == 0;
        if (has_index && git_index_has_conflicts(conflicts.get()) == 1) {
            std::erase_if(snapshot.untracked, [&](const FileEntry& e) {
                return !e.path.empty() && e.path.back() == '/' &&
                       has_conflict(conflicts.get(), e.path.substr(0, e.path.size() - 1));
            });
        }
    }
    // Each half comes sorted by path; together they are sorted as one read is.
    if (lists.size() > 1) {
        const auto by_path = [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; };
        std::stable_sort(snapshot.staged.begin(), snapshot.staged.end(), by_path);
        std::stable_sort(snapshot.unstaged.begin(), snapshot.unstaged.end(), by_path);
        std::stable_sort(snapshot.untracked.begin(), snapshot.untracked.end(), by_path);
    }
    return true;
}

void read_worktree_diffs(git_repository* repo, RepoSnapshot& snapshot) {
    // The working tree's side: the unstaged files and the conflicted ones.
    ExactPaths unstaged;
    for (const FileEntry& entry : snapshot.unstaged) unstaged.add(entry.path);
    for (const FileEntry& entry : snapshot.staged) {
        if (entry.status == FileStatus::Conflicted) unstaged.add(entry.path);
    }
    if (!unstaged.empty()) {
        git_diff_options working = bounded_diff_options();
        unstaged.apply(working);
        GitPtr<git_diff> diff;
        if (git_diff_index_to_workdir(out_ptr(diff), repo, nullptr, &working) == 0) {
            collect_diffs(diff.get(), snapshot, false);
        }
    }
    add_untracked_diffs(repo, snapshot);
}

void read_diffs(git_repository* repo, RepoSnapshot& snapshot) {
    read_worktree_diffs(repo, snapshot);

    // The staged side. Renames are looked for only among the files the status
    // list paired, so that the diffs pair exactly those: every other staged
    // file gets its own diff.
    ExactPaths renamed_paths;
    ExactPaths other_paths;
    for (const FileEntry& entry : snapshot.staged) {
        if (entry.status == FileStatus::Renamed && entry.old_path) {
            renamed_paths.add(entry.path);
            renamed_paths.add(*entry.old_path);
        } else {
            other_paths.add(entry.path);
        }
    }
    if (!renamed_paths.empty() || !other_paths.empty()) {
        GitPtr<git_tree> head_tree;
        {
            // out_ptr hands the object over at the end of the statement: one call per statement.
            GitPtr<git_reference> head;
            GitPtr<git_object> tree;
            const int head_rc = git_repository_head(out_ptr(head), repo);
            if (head_rc == 0 && git_reference_peel(out_ptr(tree), head.get(), GIT_OBJECT_TREE) == 0) {
                head_tree.reset(reinterpret_cast<git_tree*>(tree.release()));
            }
        }
        const auto staged_diff = [&](ExactPaths& paths, bool find_renames) {
            if (paths.empty()) return;
            git_diff_options staged = bounded_diff_options();
            paths.apply(staged);
            GitPtr<git_diff> diff;
            if (git_diff_tree_to_index(out_ptr(diff), repo, head_tree.get(), nullptr, &staged) != 0) return;
            if (find_renames) {
                git_diff_find_options find;
                git_diff_find_options_init(&find, GIT_DIFF_FIND_OPTIONS_VERSION);
                find.flags = kRenameFlags;
                git_diff_find_similar(diff.get(), &find);
            }
            collect_diffs(diff.get(), snapshot, true);
        };
        staged_diff(renamed_paths, true);
        staged_diff(other_paths, false);
    }
    fix_intent_to_add_diffs(repo, snapshot);
    add_conflict_diffs(repo, snapshot);
}

}  // namespace git_client
