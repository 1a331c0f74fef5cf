#pragma once
// Runs a child process to completion for tests: argv, working directory,
// extra environment, standard input; captures standard output and error.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
    int exit_code = -1;  // -1 when the child was killed by a signal
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string cwd;                                   // empty: inherit
    std::map<std::string, std::optional<std::string>> env;  // nullopt unsets
    std::string input;                                 // written to stdin
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace test_support
