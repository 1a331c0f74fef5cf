/*
 * Searches a repository's history for a text by walking commits and testing each one as a display
 * row. The query is trimmed and lowered once up front, and the matching helpers then fold only the
 * commit's side. A single commit can be tested through the same row test, so both entry points
 * agree on what counts as a hit in a row.
 */
#include "repository/commit_search.hpp"

#include <algorithm>
#include <string_view>

#include "repository/git_handles.hpp"
#include "repository/history_rewrites.hpp"
#include "repository/log_mailmap.hpp"
#include "repository/oid_text.hpp"
#include "repository/open_repository.hpp"
#include "repository/snapshot_parts.hpp"
#include "repository/utf8.hpp"

namespace git_client {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }


// `needle` is already lowered.
bool contains_folded(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    // Only the haystack side is folded, so an uppercase ASCII letter left in the needle could
    // never match.
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                [](char a, char b) { return lower(a) == b; });
    return it != haystack.end();
}

bool is_hex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// As git log --grep and --author read a commit: the message in UTF-8 and the
// author as the mailmap gives it, "Name <email>". `needle` is already lowered.
bool row_matches(const CommitRow& commit, std::string_view needle) {
    // An id prefix needs at least four hex digits: "cafe" is tried against the id first, while
    // "caf" is looked for only in the message and author.
    if (is_hex(needle) && needle.size() >= 4 && std::string_view(commit.id).substr(0, needle.size()) == needle) {
        return true;
    }
    const std::string message = commit.body.empty() ? commit.summary : commit.summary + "\n" + commit.body;
    return contains_folded(message, needle) ||
           contains_folded(commit.author_name + " <" + commit.author_email + ">", needle);
}

}  // namespace

bool commit_matches(const CommitRow& commit, const std::string& query) {
    return row_matches(commit, ascii_lowered(trim_ws(query)));
}

CommitSearch search_commits(const std::string& repo_path, const std::string& query, std::size_t limit,
                            const std::atomic<bool>& cancelled) {
    CommitSearch out;
    out.query = query;
    const std::string needle = ascii_lowered(trim_ws(query));
    // An empty needle is contained in every text, so without this return each commit would match.
    if (needle.empty()) return out;
    // Declared before the repository and the walk, so it is destroyed after both.
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return out;
    git_repository* r = repo->get();

    GitPtr<git_revwalk> walk;
    if (git_revwalk_new(out_ptr(walk), r) < 0) return out;
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    git_revwalk_push_head(walk.get());
    git_revwalk_push_glob(walk.get(), "refs/heads/*");
    git_revwalk_push_glob(walk.get(), "refs/remotes/*");
    // Matches are listed as the history lists commits: a replaced commit with
    // its replacement's content, a grafted one with the grafted parents.
    const LogMailmap mailmap(r);
    const HistoryRewrites rewrites = read_history_rewrites(r);

    git_oid id;
    while (!cancelled && git_revwalk_next(&id, walk.get()) == 0) {
        // Counted before the lookup, so a commit that cannot be loaded still counts as scanned.
        ++out.scanned;
        GitPtr<git_commit> commit;
        if (git_commit_lookup(out_ptr(commit), r, &rewrites.object_of(id)) < 0) continue;
        CommitRow row = history_row(commit.get(), id, mailmap);
        rewrites.graft_parents(id, row.parents);
        if (!row_matches(row, needle)) continue;
        // Tested before adding, so truncation means a further match exists: with a limit of 2, the
        // third match sets it and is dropped.
        if (out.matches.size() == limit) {
            out.truncated = true;
            break;
        }
        out.matches.push_back(std::move(row));
    }
    return out;
}

}  // namespace git_client
