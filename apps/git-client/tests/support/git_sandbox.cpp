/*
 * Runs git for the tests in layers. git_result hands back the exit status for the caller to judge,
 * git throws on a nonzero one, and git_line also trims the line end. git_init and commit_file
 * build on the throwing forms, so a broken setup stops a test at once.
 */
#include "support/git_sandbox.hpp"

#include <stdexcept>

#include "support/temp_dir.hpp"

namespace test_support {

ProcessResult git_result(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                         const std::string& input) {
    std::vector<std::string> argv{"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.cwd = cwd.string();
    options.input = input;
    return run_process(argv, options);
}

std::string git(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                const std::string& input) {
    auto result = git_result(cwd, args, input);
    if (result.exit_code != 0) {
        std::string cmd = "git";
        for (const auto& a : args) cmd += " " + a;
        throw std::runtime_error(cmd + " failed (" + std::to_string(result.exit_code) + "): " + result.err);
    }
    return result.out;
}

std::string git_line(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    auto out = git(cwd, args);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void git_init(const std::filesystem::path& dir, bool bare) {
    // The directory must exist first, because git is started inside it.
    std::filesystem::create_directories(dir);
    // Naming the branch keeps tests independent of the user's init.defaultBranch.
    if (bare) git(dir, {"init", "-q", "--bare", "-b", "main"});
    else git(dir, {"init", "-q", "-b", "main"});
}

std::string commit_file(const std::filesystem::path& repo, const std::string& relpath,
                        const std::string& content, const std::string& message) {
    write_file(repo / relpath, content);
    // The "--" keeps a path that starts with a dash from being read as an option.
    git(repo, {"add", "--", relpath});
    // Throws when the content equals what is already committed, as git then has nothing to commit.
    git(repo, {"commit", "-q", "-m", message});
    return git_line(repo, {"rev-parse", "HEAD"});
}

}  // namespace test_support
