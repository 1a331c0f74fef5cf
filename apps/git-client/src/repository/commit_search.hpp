#pragma once
// Finds commits anywhere in the history (from HEAD and every branch) whose
// summary, body, author or id prefix matches a text. Read off the interface
// thread; holds no libgit2 object.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "repository/snapshot.hpp"

namespace git_client {

struct CommitSearch {
    std::string query;
    std::vector<CommitRow> matches;  // newest first, without reference labels
    bool truncated = false;          // more matched than the limit
    std::size_t scanned = 0;         // commits looked at
};

// Case-insensitive (for ASCII letters) search of the repository at
// `repo_path`; stops at `limit` matches or when `cancelled` is raised.
CommitSearch search_commits(const std::string& repo_path, const std::string& query, std::size_t limit,
                            const std::atomic<bool>& cancelled);

// Whether `commit` matches `query` as search_commits matches it.
bool commit_matches(const CommitRow& commit, const std::string& query);

}  // namespace git_client
