#pragma once
// Runs the real `git` command line for tests, isolated from the machine:
// HOME, XDG_CONFIG_HOME and the author/committer identity are fixed by the
// test process environment (see test_main.cpp), GIT_CONFIG_NOSYSTEM is set.
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace test_support {

// Runs `git args...` in `cwd`; throws with stderr when git fails.
std::string git(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                const std::string& input = {});
// Same, but returns the whole result instead of throwing.
ProcessResult git_result(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                         const std::string& input = {});
// `git` output with the trailing newline removed.
std::string git_line(const std::filesystem::path& cwd, const std::vector<std::string>& args);

// Creates a repository with `git init -b main` (bare when asked).
void git_init(const std::filesystem::path& dir, bool bare = false);
// Writes a file, `git add`s it and commits; returns the new commit id.
std::string commit_file(const std::filesystem::path& repo, const std::string& relpath,
                        const std::string& content, const std::string& message);

// The per-process home directory that test_main created.
const std::filesystem::path& test_home();

}  // namespace test_support
