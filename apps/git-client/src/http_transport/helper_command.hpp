#pragma once
// Turns a `credential.helper` entry into the command that runs it, following
// Git's rules for the entry forms, and decides whether it can run without a
// shell.
#include <string>
#include <string_view>
#include <vector>

#include "repository/expected.hpp"

namespace git_client {

enum class HelperForm {
    ShellCommand,      // "!cmd": the rest is a shell command
    GitSubcommand,     // "name args": git credential-name args
    AbsolutePath,      // "/path/to/helper args"
    QuotedExecutable,  // drive-letter or double-slash executable, quoted for the shell
};

struct HelperCommand {
    HelperForm form = HelperForm::ShellCommand;
    std::string command_line;         // for `sh -c`, before the " get" action
    std::vector<std::string> words;   // the entry split shell-style (for running without a shell)
};

Expected<HelperCommand, std::string> helper_command(std::string_view entry);

// Shell-style word splitting (single quotes, double quotes, backslash
// escapes); nullopt-like error on unbalanced quoting.
Expected<std::vector<std::string>, std::string> split_shell_words(std::string_view text);

// True when the command line uses anything only a shell can do.
bool needs_shell(std::string_view command_line);

// The program and arguments that run the helper directly with action `get`,
// or an error when it needs the shell.
Expected<std::vector<std::string>, std::string> direct_argv(const HelperCommand& command);

// `text` wrapped in single quotes, inner single quotes written as '\''.
std::string shell_single_quote(std::string_view text);

}  // namespace git_client
