// The three change lists of a snapshot, from one libgit2 status list.
#include "repository/snapshot_parts.hpp"

#include "repository/utf8.hpp"

namespace git_client {
namespace {

// A renamed entry is listed under the path it now has, so that it matches the
// diffs (keyed by new path) and the file the user can open; the source is kept
// in old_path.
std::optional<FileEntry> entry_for(const git_diff_delta* delta, ChangeArea area, FileStatus status) {
    if (delta == nullptr) return std::nullopt;
    const char* path = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    auto text = utf8_or_none(path);
    if (!text || text->empty()) return std::nullopt;
    FileEntry entry;
    entry.path = std::move(*text);
    entry.area = area;
    entry.status = status;
    if (status == FileStatus::Renamed && delta->old_file.path != nullptr &&
        std::string_view(delta->old_file.path) != entry.path) {
        entry.old_path = utf8_or_none(delta->old_file.path);
    }
    return entry;
}

}  // namespace

bool read_status_lists(git_repository* repo, RepoSnapshot& snapshot) {
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                    GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR;
    GitPtr<git_status_list> list;
    if (git_status_list_new(out_ptr(list), repo, &options) < 0) return false;

    const std::size_t count = git_status_list_entrycount(list.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* e = git_status_byindex(list.get(), i);
        if (e == nullptr) continue;
        const unsigned s = e->status;
        // A path that is not UTF-8 cannot be shown or named in an operation: skip it.
        const git_diff_delta* any = e->head_to_index != nullptr ? e->head_to_index : e->index_to_workdir;
        if (any == nullptr) continue;
        const char* any_path = any->old_file.path != nullptr ? any->old_file.path : any->new_file.path;
        auto checked = utf8_or_none(any_path);
        if (!checked || checked->empty()) continue;

        if (s & GIT_STATUS_CONFLICTED) {
            if (auto entry = entry_for(any, ChangeArea::Unstaged, FileStatus::Conflicted)) {
                snapshot.staged.push_back(std::move(*entry));
            }
        } else {
            std::optional<FileStatus> index_status;
            if (s & GIT_STATUS_INDEX_NEW) index_status = FileStatus::Added;
            else if (s & GIT_STATUS_INDEX_MODIFIED) index_status = FileStatus::Modified;
            else if (s & GIT_STATUS_INDEX_DELETED) index_status = FileStatus::Deleted;
            else if (s & GIT_STATUS_INDEX_RENAMED) index_status = FileStatus::Renamed;
            if (index_status) {
                if (auto entry = entry_for(e->head_to_index, ChangeArea::Staged, *index_status)) {
                    snapshot.staged.push_back(std::move(*entry));
                }
            }
        }

        if (s & GIT_STATUS_WT_NEW) {
            if (auto entry = entry_for(e->index_to_workdir, ChangeArea::Untracked, FileStatus::Untracked)) {
                snapshot.untracked.push_back(std::move(*entry));
            }
        } else {
            std::optional<FileStatus> wt_status;
            if (s & GIT_STATUS_WT_MODIFIED) wt_status = FileStatus::Modified;
            else if (s & GIT_STATUS_WT_DELETED) wt_status = FileStatus::Deleted;
            else if (s & GIT_STATUS_WT_RENAMED) wt_status = FileStatus::Renamed;
            if (wt_status) {
                if (auto entry = entry_for(e->index_to_workdir, ChangeArea::Unstaged, *wt_status)) {
                    snapshot.unstaged.push_back(std::move(*entry));
                }
            }
        }
    }
    return true;
}

void read_diffs(git_repository* repo, RepoSnapshot& snapshot) {
    git_diff_options working;
    git_diff_options_init(&working, GIT_DIFF_OPTIONS_VERSION);
    working.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
    working.context_lines = 3;
    GitPtr<git_diff> diff;
    if (git_diff_index_to_workdir(out_ptr(diff), repo, nullptr, &working) == 0) {
        collect_diffs(diff.get(), snapshot, false);
    }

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
    git_diff_options staged;
    git_diff_options_init(&staged, GIT_DIFF_OPTIONS_VERSION);
    staged.context_lines = 3;
    GitPtr<git_diff> staged_diff;
    if (git_diff_tree_to_index(out_ptr(staged_diff), repo, head_tree.get(), nullptr, &staged) == 0) {
        collect_diffs(staged_diff.get(), snapshot, true);
    }
}

}  // namespace git_client
