#pragma once
// Runs a program with arguments and standard input, collecting its standard
// output under a size limit and a deadline. The child gets its own process
// group, which is killed and reaped on every path, so nothing outlives a run.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "repository/expected.hpp"

namespace git_client::bounded_command {

struct Output {
    int exit_status = -1;  // -1 when the child ended by a signal
    std::string out;
};

enum class Failure {
    NotInstalled,   // the program was not found
    SpawnFailed,    // any other reason it could not be started
    TimedOut,
    OutputTooLarge,
    IoError,
};

struct Error {
    Failure kind = Failure::SpawnFailed;
};

// `program` is looked up in PATH when it has no '/'. Standard error goes to
// /dev/null.
Expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                            std::string_view input, std::size_t output_limit,
                            std::chrono::steady_clock::time_point deadline);

}  // namespace git_client::bounded_command
