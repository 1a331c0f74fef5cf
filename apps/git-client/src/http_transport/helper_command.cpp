/*
 * Sorts a configured helper entry into one of four forms and prepares it both as a shell command
 * line and as a list of words. The command line is what runs when a shell exists. Without one,
 * direct_argv turns the command into an argument list, but refuses command lines in which
 * needs_shell finds something a shell would have to interpret. Word splitting follows shell
 * quoting rules without doing any expansion.
 */
#include "http_transport/helper_command.hpp"

#include <optional>

#include "http_transport/text_checks.hpp"

namespace git_client {
namespace {

constexpr const char* kInvalidQuoting = "invalid quoting in Git credential helper";
constexpr const char* kEmptyHelper = "empty Git credential helper";
constexpr const char* kNeedsShell = "configured Git credential helper requires an installed shell for expansion";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Matches a drive path such as "C:/" or "C:\", or a start of two equal slashes or backslashes. The
// size tests come first so that short text is not read past its end.
bool is_drive_or_unc(std::string_view exe) {
    if (exe.size() >= 3 && ((exe[0] >= 'A' && exe[0] <= 'Z') || (exe[0] >= 'a' && exe[0] <= 'z')) &&
        exe[1] == ':' && (exe[2] == '/' || exe[2] == '\\'))
        return true;
    return exe.size() >= 2 && ((exe[0] == '/' && exe[1] == '/') || (exe[0] == '\\' && exe[1] == '\\'));
}

// The quoted-executable form: nullopt when the entry is not of that form.
std::optional<Expected<HelperCommand, std::string>> quoted_executable(std::string_view entry) {
    std::string_view exe, rest;
    // entry must not be empty; helper_command checks that before calling.
    const char q = entry[0];
    if (q == '"' || q == '\'') {
        const std::string_view inner = entry.substr(1);
        const auto close = inner.find(q);
        if (close == std::string_view::npos) {
            // An open quote is an error only for a drive or network path. Other entries return
            // nullopt and are left to split_shell_words, which reports the quoting itself.
            if (!is_drive_or_unc(inner)) return std::nullopt;
            return Expected<HelperCommand, std::string>(unexpected(std::string("unterminated Git helper executable quote")));
        }
        exe = inner.substr(0, close);
        if (!is_drive_or_unc(exe)) return std::nullopt;
        rest = inner.substr(close + 1);
        // Text joined to the closing quote, as in "C:/h.exe"x, is refused, because the
        // executable's name would be unclear.
        if (!rest.empty() && !is_blank(rest[0]))
            return Expected<HelperCommand, std::string>(
                unexpected(std::string("Git helper executable quote must end at an argument boundary")));
    } else {
        // The path is cut at the first blank without treating backslashes as escapes.
        // split_shell_words would turn C:\a\h.exe into C:ah.exe.
        std::size_t end = 0;
        while (end < entry.size() && !is_blank(entry[end])) ++end;
        exe = entry.substr(0, end);
        if (!is_drive_or_unc(exe)) return std::nullopt;
        rest = entry.substr(end);
    }
    if (exe.empty()) return Expected<HelperCommand, std::string>(unexpected(std::string("invalid Git helper executable")));
    HelperCommand cmd;
    cmd.form = HelperForm::QuotedExecutable;
    // The executable is quoted afresh for the shell and the arguments are kept as written: "C:/My
    // Tools/h.exe" --x becomes 'C:/My Tools/h.exe' --x.
    cmd.command_line = shell_single_quote(exe) + std::string(rest);
    cmd.words.emplace_back(exe);
    auto rest_words = split_shell_words(rest);
    if (!rest_words) return Expected<HelperCommand, std::string>(unexpected(rest_words.error()));
    for (auto& w : *rest_words) cmd.words.push_back(std::move(w));
    return Expected<HelperCommand, std::string>(std::move(cmd));
}

}  // namespace

std::string shell_single_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
        // quote added and the text reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

Expected<std::vector<std::string>, std::string> split_shell_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all, so '' yields one empty word while blanks
    // alone yield none.
    bool in_word = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (is_blank(c)) {
            if (in_word) words.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is cleared before the next word.
            word.clear();
            in_word = false;
            ++i;
        } else if (c == '\'') {
            // Everything up to the next single quote is literal, backslashes included.
            // Neighbouring pieces join into one word: a'b c'"d" gives "ab cd".
            const auto close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return unexpected(std::string(kInvalidQuoting));
            word.append(text.substr(i + 1, close - i - 1));
            in_word = true;
            i = close + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char d = text[i];
                if (d == '"') { closed = true; ++i; break; }
                // Inside double quotes a backslash escapes only these four characters; before any
                // other it stays in the word, so "a\b" keeps its backslash.
                if (d == '\\' && i + 1 < text.size() &&
                    (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`')) {
                    word += text[i + 1];
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
            if (!closed) return unexpected(std::string(kInvalidQuoting));
            in_word = true;
        } else if (c == '\\') {
            // A backslash at the very end has nothing to escape and counts as bad quoting.
            if (i + 1 >= text.size()) return unexpected(std::string(kInvalidQuoting));
            word += text[i + 1];
            in_word = true;
            i += 2;
        } else {
            word += c;
            in_word = true;
            ++i;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

Expected<HelperCommand, std::string> helper_command(std::string_view raw) {
    // Tested on the raw entry, so the mark counts only as its very first character. What follows
    // is kept as written, without trimming.
    if (!raw.empty() && raw[0] == '!') {
        HelperCommand cmd;
        cmd.form = HelperForm::ShellCommand;
        cmd.command_line = std::string(raw.substr(1));
        // Only needed when running without a shell; bad quoting then shows there.
        if (auto words = split_shell_words(cmd.command_line)) cmd.words = std::move(*words);
        return cmd;
    }
    const std::string_view entry = trim_ascii_whitespace(raw);
    if (entry.empty()) return unexpected(std::string(kEmptyHelper));
    // Has to come before the test for a leading slash, because a path starting with two slashes
    // belongs to the quoted form.
    if (auto quoted = quoted_executable(entry)) return std::move(*quoted);

    auto words = split_shell_words(entry);
    if (!words) return unexpected(words.error());
    if (words->empty()) return unexpected(std::string(kEmptyHelper));
    HelperCommand cmd;
    cmd.words = std::move(*words);
    // An absolute path runs as it stands. Any other entry names a Git subcommand, so "cache
    // --timeout 5" becomes "git credential-cache --timeout 5".
    if (entry[0] == '/') {
        cmd.form = HelperForm::AbsolutePath;
        cmd.command_line = std::string(entry);
    } else {
        cmd.form = HelperForm::GitSubcommand;
        cmd.command_line = "git credential-" + std::string(entry);
    }
    return cmd;
}

// Scans with the shell's quoting in mind: a*b and "$X" need a shell, while 'a*b' and a\*b do not.
bool needs_shell(std::string_view line) {
    bool in_single = false, in_double = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_single) {
            if (c == '\'') in_single = false;
            continue;
        }
        // Skips the escaped character both outside quotes and inside double quotes. Single quotes
        // are handled above, since a backslash means nothing there.
        if (c == '\\') { ++i; continue; }
        // Tested before the double-quote state, because these two characters still expand inside
        // double quotes.
        if (c == '$' || c == '`') return true;
        if (in_double) {
            if (c == '"') in_double = false;
            continue;
        }
        if (c == '\'') in_single = true;
        else if (c == '"') in_double = true;
        else if (std::string_view("&()*;<>?[~|").find(c) != std::string_view::npos) return true;
    }
    return false;
}

Expected<std::vector<std::string>, std::string> direct_argv(const HelperCommand& command) {
    if (needs_shell(command.command_line)) return unexpected(std::string(kNeedsShell));
    std::vector<std::string> words = command.words;
    if (command.form == HelperForm::ShellCommand) {
        // Split again because helper_command leaves words empty when the quoting is bad; here that
        // becomes an error.
        auto split = split_shell_words(command.command_line);
        if (!split || split->empty()) return unexpected(std::string(kNeedsShell));
        words = std::move(*split);
    }
    if (words.empty()) return unexpected(std::string(kEmptyHelper));
    std::vector<std::string> argv;
    if (command.form == HelperForm::GitSubcommand) {
        argv.push_back("git");
        // "store --file x" yields git, credential-store, --file, x, get.
        argv.push_back("credential-" + words[0]);
    } else {
        argv.push_back(words[0]);
    }
    for (std::size_t i = 1; i < words.size(); ++i) argv.push_back(words[i]);
    // The same last word that run_helper appends to the shell command line.
    argv.push_back("get");
    return argv;
}

}  // namespace git_client
