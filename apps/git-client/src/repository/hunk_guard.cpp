// The guard every hunk and line operation passes first: the hunk the user
// saw must still be the hunk on disk.
#include "repository/hunk_guard.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "repository/diff_collect.hpp"
#include "repository/exact_paths.hpp"
#include "repository/operations_common.hpp"
#include "repository/rename_source.hpp"
#include "repository/repo_paths.hpp"
#include "repository/worktree_guard.hpp"

namespace git_client {

std::string hunk_changed(std::size_t index, const std::string& path) {
    return "hunk " + std::to_string(index) + " of " + path + " changed on disk; refresh and try again";
}

std::optional<OperationError> link_refusal(git_repository* repo, git_index* index, const std::string& path,
                                           const std::string& what) {
    // This runs before the look at the file itself, because a link higher up the path would send
    // the write elsewhere even when the last component is a regular file.
    if (auto link = linked_directory(repo, path)) {
        return plain_error("cannot " + what + " " + path + ": " + *link + " is a symbolic link");
    }
    // Stage 0 only: an untracked or conflicted path has no such entry, so a link found there
    // counts as not recorded and is refused.
    const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
    auto file = workdir_file(repo, path);
    std::error_code ec;
    // symlink_status looks at the link itself, not its target. A missing file has another type and
    // passes, so a deleted file can still be acted on.
    if (file && std::filesystem::symlink_status(*file, ec).type() == std::filesystem::file_type::symlink &&
        (entry == nullptr || entry->mode != GIT_FILEMODE_LINK)) {
        return plain_error("cannot " + what + " " + path + ": it is a symbolic link now");
    }
    return std::nullopt;
}

std::string hunk_not_found(std::size_t index, const std::string& path) {
    return "hunk " + std::to_string(index) + " not found for " + path;
}

// An index past the last hunk gives an empty list, which check_seen_hunk reads as "no such hunk".
std::vector<DiffLine> hunk_lines(const FileDiff& diff, std::size_t index) {
    if (index >= diff.hunks.size()) return {};
    const DiffHunk& hunk = diff.hunks[index];
    const std::size_t end = std::min(hunk.end, diff.lines.size());
    if (hunk.start >= end) return {};
    return {diff.lines.begin() + static_cast<std::ptrdiff_t>(hunk.start),
            diff.lines.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::optional<OperationError> check_seen_hunk(git_diff* fresh, const std::string& path, std::size_t index,
                                              const FileDiff& seen) {
    // Stays empty when the fresh diff no longer has the path, so the hunk then counts as gone.
    FileDiff current;
    std::vector<std::vector<std::uint64_t>> digests;
    // Texts and digests run in parallel: digests[f][h] belongs to hunk h of files[f]. The parsed
    // patch has no digests of its own from here, so they are copied in below.
    auto files = patch_texts(fresh, &digests);
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (files[f].first != path) continue;
        current = parse_file_patch(path, language_of(path), files[f].second);
        for (std::size_t h = 0; h < current.hunks.size() && h < digests[f].size(); ++h) {
            current.hunks[h].digest = digests[f][h];
        }
        break;
    }
    const auto now = hunk_lines(current, index);
    const auto then = hunk_lines(seen, index);
    // Only when both sides lack the hunk is it "not found". If just one side has it, the lists
    // differ and the next test reports a change.
    if (now.empty() && then.empty()) return plain_error(hunk_not_found(index, path));
    if (now != then) return plain_error(hunk_changed(index, path));
    // The text shows bytes that are not UTF-8 as replacement characters; the
    // digest tells two such hunks apart.
    if (index < current.hunks.size() && index < seen.hunks.size() && seen.hunks[index].digest != 0 &&
        current.hunks[index].digest != seen.hunks[index].digest) {
        // A seen digest of 0 means there is none to compare, and the line comparison above decides
        // alone.
        return plain_error(hunk_changed(index, path));
    }
    return std::nullopt;
}

std::optional<OperationError> type_change_refusal(git_diff* fresh, const std::string& path, const std::string& what) {
    std::size_t entries = 0;
    bool type_changed = false;
    for (std::size_t d = 0; d < git_diff_num_deltas(fresh); ++d) {
        const git_diff_delta* delta = git_diff_get_delta(fresh, d);
        // The new side names the entry, with the old side as fallback, so both halves of a split
        // change count under the same path.
        const char* p = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
        if (p == nullptr || path != p) continue;
        ++entries;
        type_changed = type_changed || delta->status == GIT_DELTA_TYPECHANGE;
        // A submodule's one line is the commit it is at, not content of a file here.
        if (delta->old_file.mode == GIT_FILEMODE_COMMIT || delta->new_file.mode == GIT_FILEMODE_COMMIT) {
            return plain_error("cannot " + what + " " + path + ": it is a submodule; stage or unstage it whole");
        }
    }
    // A file that became a link can come as one entry with the type-change status or as a deletion
    // plus an addition, which makes entries 2. No entry at all passes here; check_seen_hunk is the
    // one that reports a missing hunk.
    if (entries <= 1 && !type_changed) return std::nullopt;
    return plain_error("cannot " + what + " " + path + ": it changed type; stage or discard the whole file");
}

// The assignment to pathspec copies the array's pointers, not the path text, so `spec` must
// outlive every use of the returned options.
git_diff_options one_file_options(OnePath& spec, std::uint32_t flags) {
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    // The path is a name, not a pattern.
    options.flags = flags | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.context_lines = 3;
    options.pathspec = *spec.get();
    return options;
}

int staged_file_diff(GitPtr<git_diff>& out, git_repository* repo, git_tree* head, git_index* index,
                     const std::string& path) {
    // Both ends of the rename must be in the diff. For a.txt staged as b.txt, b.txt alone would
    // show only an addition; with a.txt's deletion beside it, git_diff_find_similar can join the
    // two into one renamed entry.
    const std::optional<std::string> source = staged_rename_source(repo, path);
    ExactPaths paths;
    paths.add(path);
    if (source) paths.add(*source);
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 3;
    paths.apply(options);
    if (int rc = git_diff_tree_to_index(out_ptr(out), repo, head, index, &options); rc < 0) return rc;
    // Without a source there is nothing to pair, so the plain diff is the result.
    if (!source) return 0;
    git_diff_find_options find;
    git_diff_find_options_init(&find, GIT_DIFF_FIND_OPTIONS_VERSION);
    find.flags = GIT_DIFF_FIND_RENAMES;
    return git_diff_find_similar(out.get(), &find);
}

GitPtr<git_tree> head_tree(git_repository* repo) {
    GitPtr<git_tree> tree;
    // With no commit the tree stays null, which git_diff_tree_to_index takes as an empty tree:
    // everything staged then shows as added.
    if (auto commit = head_commit(repo)) git_commit_tree(out_ptr(tree), commit.get());
    return tree;
}

}  // namespace git_client
