#pragma once
// Where git reads history other than the commits say: commits replaced by
// others (`git replace`, refs/replace/) and parents given by the grafts file
// (info/grafts). git log shows a replaced commit under its own id with the
// replacement's parents, message and tree; a grafted one with the grafted
// parents.
#include <git2.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "repository/commit_headers.hpp"

namespace git_client {

struct HistoryRewrites {
    std::unordered_map<git_oid, git_oid, OidHash, OidEqual> replaced;  // id -> object read in its place
    std::unordered_map<git_oid, std::vector<git_oid>, OidHash, OidEqual> grafts;

    bool empty() const { return replaced.empty() && grafts.empty(); }
    // The object git reads for `id`.
    const git_oid& object_of(const git_oid& id) const {
        auto it = replaced.find(id);
        return it != replaced.end() ? it->second : id;
    }
    // The parents grafted onto `id`, if any.
    const std::vector<git_oid>* grafted(const git_oid& id) const {
        auto it = grafts.find(id);
        return it != grafts.end() ? &it->second : nullptr;
    }
    // Replaces a row's `parents` (full hex ids) by the grafted ones where `id` is grafted.
    void graft_parents(const git_oid& id, std::vector<std::string>& parents) const;
};

// The replacements git uses (none under GIT_NO_REPLACE_OBJECTS or with
// core.useReplaceRefs false; refs under GIT_REPLACE_REF_BASE when set) and
// the grafts file's entries.
HistoryRewrites read_history_rewrites(git_repository* repo);

}  // namespace git_client
