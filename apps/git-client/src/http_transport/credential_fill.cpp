/*
 * Builds a request for each configured helper, runs it and merges the answers until both a user
 * name and a password are known. One deadline covers the whole sequence, and a user name learned
 * from one helper goes into the request for the next. A helper that exits with a non-zero status
 * is passed over, while one that cannot be run or returns invalid text ends the search with an
 * error.
 */
#include "http_transport/credential_fill.hpp"

#include "repository/bounded_command.hpp"
#include "http_transport/helper_command.hpp"
#include "http_transport/http_limits.hpp"
#include "http_transport/text_checks.hpp"

namespace git_client {
namespace {

constexpr const char* kInvalidUsername = "invalid credential username";
constexpr const char* kInvalidRequest = "invalid credential request";
constexpr const char* kTimedOut = "Git credential helper timed out";
constexpr const char* kFailed = "Git credential helper failed or timed out";
constexpr const char* kInvalidText = "Git credential helper returned invalid text";
constexpr const char* kNoCredentials = "authentication failed: configure a Git credential helper";

Expected<bounded_command::Output, std::string> run_helper(const HelperCommand& command, const std::string& request,
                                                          std::chrono::steady_clock::time_point deadline) {
    const std::size_t limit = http_limits().max_helper_output;
    // The shell gets the action as a last word, so an entry "store" runs as "git credential-store
    // get".
    auto ran = bounded_command::run("sh", {"-c", command.command_line + " get"}, request, limit, deadline);
    // Only a missing sh leads to the direct run; a timeout or oversized output from the first
    // attempt is not retried.
    if (!ran && ran.error().kind == bounded_command::Failure::NotInstalled) {
        auto argv = direct_argv(command);
        if (!argv) return unexpected(argv.error());
        const std::string program = argv->front();
        // run places the program at the front of the argument list itself, so it is removed here
        // to avoid passing it twice.
        argv->erase(argv->begin());
        ran = bounded_command::run(program, *argv, request, limit, deadline);
    }
    if (!ran) return unexpected(std::string(kFailed));
    return std::move(*ran);
}

}  // namespace

Expected<std::string, std::string> credential_request_text(const CredentialScope& scope,
                                                          const std::optional<std::string>& username) {
    // Each field takes one line, so a line break inside a value would start another field in the
    // helper's eyes.
    if (username && has_line_break_or_nul(*username)) return unexpected(std::string(kInvalidUsername));
    if (scope.host.empty() || has_line_break_or_nul(scope.host) || has_line_break_or_nul(scope.protocol) ||
        (scope.path && has_line_break_or_nul(*scope.path)))
        return unexpected(std::string(kInvalidRequest));
    std::string text = "protocol=" + scope.protocol + "\nhost=" + scope.host + "\n";
    if (scope.path) text += "path=" + *scope.path + "\n";
    if (username) text += "username=" + *username + "\n";
    // The empty line marks the end of the request.
    text += "\n";
    return text;
}

Expected<void, std::string> read_helper_answer(std::string_view output, HelperAnswer& answer) {
    // Checked over the whole output first, so invalid text leaves answer untouched.
    if (!is_valid_utf8(output)) return unexpected(std::string(kInvalidText));
    while (!output.empty()) {
        const auto end = output.find('\n');
        // A last line without a line feed is still read, because substr with npos takes the rest.
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("username=")) {
            // The first value wins, and 9 is the length of "username=", as it is of "password=".
            // An empty value also counts as known. Lines with other keys are ignored.
            if (!answer.username) answer.username = std::string(line.substr(9));
        } else if (line.starts_with("password=")) {
            if (!answer.password) answer.password = std::string(line.substr(9));
        }
    }
    return {};
}

Expected<Credentials, std::string> fill_credentials(const CredentialScope& scope,
                                                    std::chrono::milliseconds time_limit) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    HelperAnswer answer;
    // A user name from the scope is kept, since read_helper_answer does not replace it.
    answer.username = scope.username;
    for (const auto& entry : scope.helpers) {
        auto request = credential_request_text(scope, answer.username);
        if (!request) return unexpected(request.error());
        if (std::chrono::steady_clock::now() >= deadline) return unexpected(std::string(kTimedOut));
        auto command = helper_command(entry);
        if (!command) return unexpected(command.error());
        auto ran = run_helper(*command, *request, deadline);
        if (!ran) return unexpected(ran.error());
        // Covers a child ended by a signal too, which run reports as -1. Its output is not read.
        if (ran->exit_status != 0) continue;
        auto read = read_helper_answer(ran->out, answer);
        if (!read) return unexpected(read.error());
        // The two halves may come from different helpers, because answer carries over from one
        // turn to the next.
        if (answer.username && answer.password) return Credentials{*answer.username, *answer.password};
    }
    return unexpected(std::string(kNoCredentials));
}

}  // namespace git_client
