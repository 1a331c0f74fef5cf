#pragma once
// Compares a snapshot field by field with what the git command line reports
// for the same repository: status (porcelain v2), numstat and patch lines of
// both sides, log with parents, references and stashes.
#include <filesystem>
#include <string>
#include <vector>

#include "repository/snapshot.hpp"

namespace repo_test {

// One difference between the snapshot and git: "field: ours | git's".
struct Mismatch {
    std::string field;
    std::string ours;
    std::string git;
};

// Every difference between `snapshot` and git's view of the repository at
// `path` (a working tree, or a bare repository's directory).
std::vector<Mismatch> compare_with_git(const std::filesystem::path& path, const git_client::RepoSnapshot& snapshot);

}  // namespace repo_test
