/*
 * Splits command output into lines and loads a snapshot for tests that cannot go on without one.
 */
#pragma once
// Shared helpers of the repository tests.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "repository/snapshot.hpp"

namespace repo_test {

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Throws because ASSERT cannot be used in a function that returns a value; the exception fails the
// running test.
inline git_client::RepoSnapshot must_load(const std::filesystem::path& path) {
    auto snapshot = git_client::load_snapshot(path.string());
    if (!snapshot) throw std::runtime_error("no snapshot for " + path.string());
    return std::move(*snapshot);
}

}  // namespace repo_test
