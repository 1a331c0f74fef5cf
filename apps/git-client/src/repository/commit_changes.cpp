#include "repository/commit_changes.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "repository/diff_collect.hpp"
#include "repository/git_handles.hpp"
#include "repository/history_rewrites.hpp"
#include "repository/history_tolerant_walk.hpp"
#include "repository/oid_text.hpp"
#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"
#include "repository/rename_source.hpp"

namespace git_client {
namespace {

// Delta kinds without a case of their own, a type change for instance, count as Modified.
FileStatus status_of(git_delta_t delta) {
    switch (delta) {
        case GIT_DELTA_ADDED: return FileStatus::Added;
        case GIT_DELTA_DELETED: return FileStatus::Deleted;
        case GIT_DELTA_RENAMED: return FileStatus::Renamed;
        case GIT_DELTA_CONFLICTED: return FileStatus::Conflicted;
        default: return FileStatus::Modified;
    }
}

// Paths both deleted and added in `diff`: a file that became a link or a
// submodule, or the other way.
std::vector<std::string> kind_changes(git_diff* diff) {
    std::vector<std::string> out;
    const git_diff_delta* previous = nullptr;
    const std::size_t deltas = git_diff_num_deltas(diff);
    for (std::size_t i = 0; i < deltas; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff, i);
        if (previous != nullptr && previous->status == GIT_DELTA_DELETED && delta->status == GIT_DELTA_ADDED &&
            std::string_view(previous->old_file.path) == delta->new_file.path) {
            out.emplace_back(delta->new_file.path);
        }
        previous = delta;
    }
    return out;
}

// A glob that matches `path` alone.
std::string literal_glob(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || (c == '!' && out.empty())) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The diff of the two trees limited to `paths` (`only`) or to every other path.
int diff_paths(GitPtr<git_diff>& out, git_repository* repo, git_tree* old_tree, git_tree* new_tree,
               const std::vector<std::string>& paths, bool only) {
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    std::vector<std::string> specs;
    for (const std::string& path : paths) specs.push_back(only ? literal_glob(path) : "!" + literal_glob(path));
    // libgit2 takes the first pattern that matches, so the exclusions go first.
    if (!only) specs.emplace_back("*");
    std::vector<char*> raw;
    for (std::string& spec : specs) raw.push_back(spec.data());
    options.pathspec = git_strarray{raw.data(), raw.size()};
    return git_diff_tree_to_tree(out_ptr(out), repo, old_tree, new_tree, &options);
}

void find_renames(git_diff* diff) {
    git_diff_find_options find;
    git_diff_find_options_init(&find, GIT_DIFF_FIND_OPTIONS_VERSION);
    find.flags = GIT_DIFF_FIND_RENAMES;
    git_diff_find_similar(diff, &find);  // without renames the plain list still holds
}

// Takes the partly filled result by value, so the id and the merge flag set so far stay beside the
// message.
CommitChanges failed(CommitChanges out, std::string message) {
    out.error = std::move(message);
    return out;
}

}  // namespace

CommitChanges read_commit_changes(const std::string& repo_path, const std::string& id,
                                  const std::atomic<bool>& cancelled) {
    CommitChanges out;
    out.id = id;
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return failed(std::move(out), repo.error().message);
    git_repository* r = repo->get();

    git_oid oid;
    if (git_oid_fromstr(&oid, id.c_str()) < 0) return failed(std::move(out), "not a commit id: " + id);
    // Read as git shows it: a replaced commit's replacement, a grafted one's parents.
    const HistoryRewrites rewrites = read_history_rewrites(r);
    GitPtr<git_commit> commit;
    if (git_commit_lookup(out_ptr(commit), r, &rewrites.object_of(oid)) < 0) {
        return failed(std::move(out), "commit " + id + " not found");
    }
    GitPtr<git_tree> tree;
    if (git_commit_tree(out_ptr(tree), commit.get()) < 0) return failed(std::move(out), "commit tree unreadable");
    std::vector<git_oid> parents;
    if (const auto* grafted = rewrites.grafted(oid)) {
        parents = *grafted;
    } else if (shallow_commits(r).count(oid_hex(oid)) == 0) {
        // A shallow clone's boundary commit was fetched without its parents:
        // git shows it as a root, every file added.
        for (unsigned i = 0; i < git_commit_parentcount(commit.get()); ++i) {
            if (const git_oid* parent = git_commit_parent_id(commit.get(), i)) parents.push_back(*parent);
        }
    }
    GitPtr<git_tree> parent_tree;
    if (!parents.empty()) {
        out.merge = parents.size() > 1;
        // Separate statements: out_ptr fills its handle only at the end of the full expression.
        GitPtr<git_commit> parent;
        if (git_commit_lookup(out_ptr(parent), r, &rewrites.object_of(parents.front())) < 0) {
            return failed(std::move(out), "first parent of " + id + " unreadable");
        }
        if (git_commit_tree(out_ptr(parent_tree), parent.get()) < 0) {
            return failed(std::move(out), "tree of the first parent of " + id + " unreadable");
        }
    }
    if (cancelled) return out;

    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    GitPtr<git_diff> diff;
    if (git_diff_tree_to_tree(out_ptr(diff), r, parent_tree.get(), tree.get(), &options) < 0) {
        return failed(std::move(out), "diff of " + id + " failed");
    }
    // As git shows a commit: renames paired unless diff.renames turns them off.
    // A path whose kind changed is no rename source for git, as its deletion
    // is half of a change of the path in place; libgit2 would pair it. Then
    // renames are looked for among the other paths, and the kind changes are
    // read apart.
    std::vector<GitPtr<git_diff>> shown;
    const bool renames = diff_renames_enabled(r);
    const std::vector<std::string> kinds = renames ? kind_changes(diff.get()) : std::vector<std::string>();
    if (!kinds.empty()) {
        shown.resize(2);
        if (diff_paths(shown[0], r, parent_tree.get(), tree.get(), kinds, false) < 0 ||
            diff_paths(shown[1], r, parent_tree.get(), tree.get(), kinds, true) < 0) {
            return failed(std::move(out), "diff of " + id + " failed");
        }
        diff.reset();
    } else {
        shown.push_back(std::move(diff));
    }
    if (renames) find_renames(shown[0].get());
    if (cancelled) return out;

    for (const GitPtr<git_diff>& part : shown) {
        const std::size_t deltas = git_diff_num_deltas(part.get());
        out.files.reserve(out.files.size() + deltas);
        for (std::size_t i = 0; i < deltas; ++i) {
            const git_diff_delta* delta = git_diff_get_delta(part.get(), i);
            FileEntry entry;
            const char* path = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
            // The name's real bytes, as the status lists keep them (drawn escaped).
            entry.path = path != nullptr ? path : "";
            entry.status = status_of(delta->status);
            if (delta->status == GIT_DELTA_RENAMED && delta->old_file.path != nullptr) {
                entry.old_path = delta->old_file.path;
            }
            // A file that became a link (or the other way) comes as its deletion
            // followed by its addition: git lists it once, as a type change.
            if (!out.files.empty() && out.files.back().path == entry.path &&
                out.files.back().status == FileStatus::Deleted && entry.status == FileStatus::Added) {
                out.files.back().status = FileStatus::TypeChanged;
                continue;
            }
            out.files.push_back(std::move(entry));
        }
        if (cancelled) return out;

        for (auto& [path, text] : patch_texts(part.get())) {
            if (cancelled) return out;
            FileDiff file = parse_file_patch(path, language_of(path), text);
            out.diffs.insert_or_assign(path, std::move(file));
        }
    }
    // In path order, as one diff lists them.
    if (shown.size() > 1) {
        std::stable_sort(out.files.begin(), out.files.end(),
                         [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
    }
    for (FileEntry& entry : out.files) {
        const auto it = out.diffs.find(entry.path);
        if (it == out.diffs.end()) continue;
        if (entry.status == FileStatus::Added) it->second.is_new = true;
        if (entry.status == FileStatus::Deleted) it->second.is_deleted = true;
        // Its patch holds both halves, but the path was neither added nor deleted.
        if (entry.status == FileStatus::TypeChanged) it->second.is_new = it->second.is_deleted = false;
        for (const DiffLine& line : it->second.lines) {
            if (line.kind == LineKind::Added) ++entry.added;
            else if (line.kind == LineKind::Removed) ++entry.removed;
        }
    }
    return out;
}

}  // namespace git_client
