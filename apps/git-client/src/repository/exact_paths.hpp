#pragma once
#include <git2.h>

#include <string>
#include <vector>

namespace git_client {

// The paths a diff is limited to, matched exactly (no wildcards): the diffs
// then read only the files the status list named instead of scanning the
// whole working tree and tree again.
class ExactPaths {
public:
    void add(const std::string& path) { paths_.push_back(path); }
    bool empty() const { return paths_.empty(); }
    void apply(git_diff_options& options) {
        options.pathspec = strarray();
        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    }
    void apply(git_status_options& options) {
        options.pathspec = strarray();
        options.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    }

private:
    git_strarray strarray() {
        pointers_.clear();
        for (std::string& path : paths_) pointers_.push_back(path.data());
        return git_strarray{pointers_.data(), pointers_.size()};
    }

    std::vector<std::string> paths_;
    std::vector<char*> pointers_;
};

}  // namespace git_client
