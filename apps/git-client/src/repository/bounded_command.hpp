#pragma once
// Runs a program with arguments and standard input, collecting its standard
// output under a size limit and a deadline. The child gets its own process
// group, which is killed and reaped on every path, so nothing outlives a run.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "repository/expected.hpp"

namespace git_client::bounded_command {

struct Output {
    int exit_status = -1;  // -1 when the child ended by a signal
    std::string out;
    std::string err;         // standard error, when it is captured on its own
    bool out_clipped = false;  // the start of `out` was dropped to keep its tail
};

// What becomes of the child's standard error.
enum class ErrorStream {
    Discard,        // /dev/null
    Capture,        // collected into Output::err, under the same limit
    JoinOutput,     // the same pipe as standard output, interleaved as written
};

struct Options {
    std::string working_directory;  // empty: this process's
    // Set (or replaced) on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    ErrorStream error_stream = ErrorStream::Discard;
    // Past the limit: fail with OutputTooLarge, or keep only the last
    // `output_limit` bytes and go on (for output that is only shown).
    bool keep_tail = false;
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
// /dev/null unless the options say otherwise.
Expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                            std::string_view input, std::size_t output_limit,
                            std::chrono::steady_clock::time_point deadline);

Expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                            std::string_view input, std::size_t output_limit,
                            std::chrono::steady_clock::time_point deadline, const Options& options);

}  // namespace git_client::bounded_command
