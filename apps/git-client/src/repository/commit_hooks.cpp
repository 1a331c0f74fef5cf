/*
 * Runs the commit hooks and carries the message between them in a file they may rewrite. The step
 * before the commit runs pre-commit, refreshes the index, writes the message to COMMIT_EDITMSG,
 * offers it to the message hooks and reads it back. The first failure ends that sequence and
 * becomes the returned error, so a caller holding a message can go on to commit. The step after
 * the commit can no longer stop anything and yields just a text.
 */
#include "repository/commit_hooks.hpp"

#include <fstream>
#include <iterator>

#include "repository/git_handles.hpp"
#include "repository/hooks.hpp"

namespace git_client {
namespace {

OperationError hook_error(const HookOutcome& outcome) { return OperationError{outcome.message, std::nullopt}; }

// Closing flushes the buffer, so testing the stream afterwards also catches a write that fails
// only then, as on a full disk.
bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

Expected<std::string, OperationError> run_commit_hooks_before(git_repository* repo, const git_signature* author,
                                                              const std::string& message, bool checks) {
    const auto env = commit_hook_environment(repo, author);
    if (checks) {
        if (auto pre = run_hook(repo, {"pre-commit", {}, {}, env}); pre.failed()) return unexpected(hook_error(pre));
    }
    {
        // A pre-commit hook may have staged files.
        GitPtr<git_index> index;
        if (int rc = git_repository_index(out_ptr(index), repo); rc < 0) return unexpected(git_failure(rc));
        // The repository keeps one shared index object, so refreshing it here serves later users
        // although this handle is dropped. Force is 0: an unchanged file is not loaded again.
        if (int rc = git_index_read(index.get(), 0); rc < 0) return unexpected(git_failure(rc));
    }
    const bool check_message = checks && hook_present(repo, "commit-msg");
    // With no hook to look at the message, it goes back as given and no file is written.
    if (!hook_present(repo, "prepare-commit-msg") && !check_message) return message;

    // The hooks edit the message in the file git uses for it.
    const std::string file = std::string(git_repository_path(repo)) + "COMMIT_EDITMSG";
    // Like git, the file ends with a line feed, so a hook may simply append lines.
    const std::string written = message.ends_with('\n') ? message : message + "\n";
    if (!write_file(file, written))
        return unexpected(OperationError{"cannot write the commit message to " + file, std::nullopt});
    if (auto prepare = run_hook(repo, {"prepare-commit-msg", {file, "message"}, {}, env}); prepare.failed())
        return unexpected(hook_error(prepare));
    if (check_message) {
        if (auto check = run_hook(repo, {"commit-msg", {file}, {}, env}); check.failed())
            return unexpected(hook_error(check));
    }
    auto edited = read_file(file);
    if (!edited) return unexpected(OperationError{"cannot read the commit message back from " + file, std::nullopt});
    // The comparison is with the text written, not with `message`: for "fix" the file holds
    // "fix\n", and if no hook touched it the caller gets "fix" back without the added line feed.
    if (*edited == written) return message;
    if (blank(*edited)) return unexpected(OperationError{"empty commit message", std::nullopt});
    return std::move(*edited);
}

std::optional<std::string> run_post_commit_hook(git_repository* repo, const git_signature* author) {
    auto post = run_hook(repo, {"post-commit", {}, {}, commit_hook_environment(repo, author)});
    if (!post.failed()) return std::nullopt;
    return "committed, but " + post.message;
}

}  // namespace git_client
