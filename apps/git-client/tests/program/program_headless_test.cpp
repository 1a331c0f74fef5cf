// The program as a process: the two headless modes, run without any display
// server, checked with the git command line and by reading the PNG back.
#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <filesystem>
#include <map>

#include "support/git_sandbox.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::git;
using test_support::commit_file;
using test_support::git_init;
using test_support::git_line;
using test_support::git_result;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::run_process;
using test_support::TempDir;
using test_support::write_file;

// No display of any kind, and none of our own variables unless a test sets them.
ProcessOptions headless(const std::string& cwd) {
    // Each variable gets an explicit nullopt entry, so a value in the developer's own shell cannot
    // steer the program under test. A test that wants one of them overwrites its entry afterwards,
    // as the tests with GIT_CLIENT_REPO do.
    ProcessOptions options;
    options.cwd = cwd;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GIT_CLIENT_REPO", "GIT_CLIENT_SAMPLE",
                             "GIT_CLIENT_SCREEN", "GIT_CLIENT_SPLIT", "GIT_CLIENT_FLAP_OPEN"}) {
        options.env[name] = std::nullopt;
    }
    return options;
}

// Puts the program's path in front of the arguments and runs it to its end. The arguments stay
// separate vector elements, so a commit message with spaces needs no quoting.
ProcessResult client(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv{GIT_CLIENT_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

// Width and height from a PNG's header chunk; zero when the file is no PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
    // 24 bytes is the least that holds both numbers: 8 of signature, 4 of chunk length, 4 of
    // "IHDR", then 4 each for width and height. The length test has to come first, since be32
    // below reads up to index 23 without a check.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // PNG stores numbers with the high byte first: 00 00 02 A8 gives 2 * 256 + 168 = 680. The
        // cast matters where char is signed, as A8 would otherwise widen to FFFFFFA8 and overwrite
        // the bytes already gathered.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// Leaves one commit, then a tracked file with an unstaged change and an untracked file. A commit
// that takes both shows that staging covers new files as well as modified ones.
void make_repo(const std::filesystem::path& dir) {
    test_support::git_init(dir);
    test_support::commit_file(dir, "a.txt", "a\n", "Initial commit");
    write_file(dir / "a.txt", "a changed\n");
    write_file(dir / "b.txt", "b\n");
}

// The process starts in an empty directory that is no repository, so the commit can only land in
// `repo` through GIT_CLIENT_REPO.
TEST(ProgramHeadless, StageCommitInTheRepoVariable) {
    TempDir repo, elsewhere;
    make_repo(repo.path());
    auto options = headless(elsewhere.str());
    options.env["GIT_CLIENT_REPO"] = repo.str();
    const ProcessResult result = client({"--stage-commit", "Record both files"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string short_id = git_line(repo.path(), {"rev-parse", "--short=7", "HEAD"});
    EXPECT_EQ(result.out, "git_client: committed " + short_id + " to " + repo.str() + "\n");
    EXPECT_EQ(git_line(repo.path(), {"log", "-1", "--format=%s"}), "Record both files");
    // Empty porcelain output means that nothing is left in the index, modified or untracked.
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), "");
    EXPECT_EQ(git_line(repo.path(), {"show", "--name-only", "--format=", "HEAD"}), "a.txt\nb.txt");
}

// With both modes asked for, only the commit runs: the shot's path comes first on the command
// line, yet no file appears there. GIT_CLIENT_REPO is unset, so the repository is found from the
// working directory.
TEST(ProgramHeadless, StageCommitInTheCurrentDirectoryWinsOverShot) {
    TempDir repo, shots;
    make_repo(repo.path());
    const auto shot = shots / "never.png";
    const ProcessResult result =
        client({"--shots-narrow", shot.string(), "--stage-commit", "From the current directory"}, headless(repo.str()));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("git_client: committed ")) << result.out;
    EXPECT_EQ(git_line(repo.path(), {"log", "-1", "--format=%s"}), "From the current directory");
    EXPECT_FALSE(std::filesystem::exists(shot));
}

// The prefix of the error tells which step failed. An empty message gets past staging and fails at
// the commit, while a directory without a repository already fails at staging.
TEST(ProgramHeadless, StageCommitFailures) {
    TempDir repo, not_repo;
    make_repo(repo.path());
    const std::string head = git_line(repo.path(), {"rev-parse", "HEAD"});

    const ProcessResult empty_message = client({"--stage-commit", ""}, headless(repo.str()));
    EXPECT_NE(empty_message.exit_code, 0);
    EXPECT_EQ(empty_message.out, "");
    EXPECT_NE(empty_message.err.find("could not create commit: "), std::string::npos) << empty_message.err;
    EXPECT_EQ(git_line(repo.path(), {"rev-parse", "HEAD"}), head);
    // Staging ran before the commit was refused.
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), "M  a.txt\nA  b.txt\n");

    const ProcessResult no_repo = client({"--stage-commit", "message"}, headless(not_repo.str()));
    EXPECT_NE(no_repo.exit_code, 0);
    EXPECT_EQ(no_repo.out, "");
    EXPECT_NE(no_repo.err.find("could not stage changes: "), std::string::npos) << no_repo.err;
}

// Writes or replaces a shell hook. The execute permission is needed because git ignores a hook
// file that is not executable.
void install_hook(const std::filesystem::path& repo, const std::string& name, const std::string& body) {
    const auto path = repo / ".git/hooks" / name;
    write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Two runs on one repository: the first is stopped by pre-commit, and the second passes through
// commit-msg, signing and a failing post-commit.
TEST(ProgramHeadless, StageCommitRunsTheHooksAndSigns) {
    TempDir repo, keys;
    make_repo(repo.path());
    const std::string head = git_line(repo.path(), {"rev-parse", "HEAD"});
    // `git diff --cached --quiet` exits with 1 when b.txt differs from HEAD in the index, and only
    // then does the part after `||` refuse. The refusal therefore also proves that the hook runs
    // after staging and sees the new index.
    install_hook(repo.path(), "pre-commit", "git diff --cached --quiet -- b.txt || { echo 'b.txt is not allowed'; exit 1; }\n");
    const ProcessResult refused = client({"--stage-commit", "Record both files"}, headless(repo.str()));
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("could not create commit: the pre-commit hook failed (exit status 1):\nb.txt is not allowed"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(git_line(repo.path(), {"rev-parse", "HEAD"}), head);

    // Without this removal the second run would be refused just like the first, since b.txt is
    // still staged.
    std::filesystem::remove(repo / ".git/hooks/pre-commit");
    // git hands commit-msg the path of the message file as $1. The added line can reach the commit
    // only if the file is read again after the hook has run.
    install_hook(repo.path(), "commit-msg", "echo 'Reviewed-by: hook' >> \"$1\"\n");
    install_hook(repo.path(), "post-commit", "echo 'mirror unreachable'; exit 1\n");
    // The empty passphrase lets signing go through without a prompt, which a headless run could
    // not answer.
    ASSERT_EQ(run_process({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (keys / "k").string()}).exit_code, 0);
    // An allowed signers line is a principal followed by the public key. git needs this file to
    // verify an SSH signature; it plays no part in making one.
    write_file(keys / "allowed", "author@example.com " + test_support::read_file(keys / "k.pub"));
    git(repo.path(), {"config", "commit.gpgsign", "true"});
    git(repo.path(), {"config", "gpg.format", "ssh"});
    git(repo.path(), {"config", "user.signingkey", (keys / "k").string()});
    git(repo.path(), {"config", "gpg.ssh.allowedSignersFile", (keys / "allowed").string()});
    const ProcessResult made = client({"--stage-commit", "Record both files"}, headless(repo.str()));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_TRUE(made.out.starts_with("git_client: committed ")) << made.out;
    // The commit stands; the failed post-commit hook is only reported.
    EXPECT_NE(made.err.find("committed, but the post-commit hook failed (exit status 1):\nmirror unreachable"),
              std::string::npos)
        << made.err;
    // The first newline at the end belongs to the message itself, the second is added by `git log`
    // after the entry.
    EXPECT_EQ(git(repo.path(), {"log", "-1", "--format=%B"}), "Record both files\nReviewed-by: hook\n\n");
    // %G? prints G for a good signature, so git itself vouches for what the program signed.
    EXPECT_EQ(git_line(repo.path(), {"log", "-1", "--format=%G?"}), "G");
    EXPECT_EQ(test_support::git_result(repo.path(), {"verify-commit", "HEAD"}).exit_code, 0);
}

// --no-verify leaves out pre-commit and commit-msg as `git commit --no-verify`
// does; prepare-commit-msg and post-commit still run. git, given the same
// hooks, agrees on each.
TEST(ProgramHeadless, StageCommitNoVerifySkipsTheChecksOnly) {
    TempDir repo;
    make_repo(repo.path());
    // Both checking hooks fail whenever they run, so a commit that succeeds proves that neither of
    // them ran.
    install_hook(repo.path(), "pre-commit", "echo 'lint refuses'; exit 1\n");
    install_hook(repo.path(), "commit-msg", "echo 'message refused'; exit 1\n");
    install_hook(repo.path(), "prepare-commit-msg", "echo 'Prepared-by: hook' >> \"$1\"\n");
    // Appending makes the file a counter: one "done" per commit made, hence one line after the
    // program's commit and two after git's.
    install_hook(repo.path(), "post-commit", "echo done >> \"$(git rev-parse --git-dir)/post-commit-ran\"\n");
    const std::string head = git_line(repo.path(), {"rev-parse", "HEAD"});

    // The run without the switch shows that the hooks are live; otherwise the success below would
    // prove nothing.
    const ProcessResult checked = client({"--stage-commit", "Checked"}, headless(repo.str()));
    EXPECT_NE(checked.exit_code, 0);
    EXPECT_NE(checked.err.find("lint refuses"), std::string::npos) << checked.err;
    EXPECT_EQ(git_line(repo.path(), {"rev-parse", "HEAD"}), head);

    const ProcessResult made = client({"--stage-commit", "Unchecked", "--no-verify"}, headless(repo.str()));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The old head is the direct parent, so exactly one commit was added.
    EXPECT_EQ(git_line(repo.path(), {"rev-parse", "HEAD~1"}), head);
    EXPECT_EQ(git(repo.path(), {"log", "-1", "--format=%B"}), "Unchecked\nPrepared-by: hook\n\n");
    EXPECT_EQ(test_support::read_file(repo / ".git/post-commit-ran"), "done\n");

    // git: refused without the switch, the same commit with it.
    write_file(repo / "c.txt", "c\n");
    // The program's commit left nothing to commit. A new staged file makes sure that git's refusal
    // below comes from the hook and not from an empty commit.
    git(repo.path(), {"add", "c.txt"});
    EXPECT_NE(git_result(repo.path(), {"commit", "-q", "-m", "By git"}).exit_code, 0);
    git(repo.path(), {"commit", "-q", "--no-verify", "-m", "By git"});
    EXPECT_EQ(git(repo.path(), {"log", "-1", "--format=%B"}), "By git\nPrepared-by: hook\n\n");
    EXPECT_EQ(test_support::read_file(repo / ".git/post-commit-ran"), "done\ndone\n");

    // The switch belongs to the headless commit and takes no value; nothing is committed.
    const ProcessResult alone = client({"--no-verify"}, headless(repo.str()));
    EXPECT_NE(alone.exit_code, 0);
    EXPECT_NE(alone.err.find("--no-verify applies to --stage-commit only"), std::string::npos) << alone.err;
    // A commit message is present here, so the value attached to the switch is the only thing to
    // refuse. That the last commit is still git's own shows that the options are checked before
    // any commit is made.
    const ProcessResult valued = client({"--stage-commit", "x", "--no-verify=yes"}, headless(repo.str()));
    EXPECT_NE(valued.exit_code, 0);
    EXPECT_NE(valued.err.find("option --no-verify takes no value"), std::string::npos) << valued.err;
    EXPECT_EQ(git(repo.path(), {"log", "-1", "--format=%B"}), "By git\nPrepared-by: hook\n\n");
}

// Each refusal exits non-zero, says why, and leaves HEAD where it was.
TEST(ProgramHeadless, StageCommitRefusesWhatGitRefuses) {
    // `arrange` brings a repository with one commit into the refused state, and `message` is text
    // that must occur somewhere in the error output.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"nothing to commit", [](const std::filesystem::path&) {}, "could not create commit: nothing to commit"},
        {"index locked",
         [](const std::filesystem::path& d) {
             write_file(d / "a.txt", "changed\n");
             // git takes index.lock before it writes the index and gives up if the file already
             // exists. Staging has to write the index, so this case fails one step earlier than
             // the other two.
             write_file(d / ".git" / "index.lock", "");
         },
         "could not stage changes: "},
        {"conflicted merge",
         [](const std::filesystem::path& d) {
             // Both branches change a.txt from the same "a" to different texts, which guarantees a
             // conflict. `checkout -` goes back to the previous branch without having to know its
             // name.
             git(d, {"checkout", "-q", "-b", "side"});
             commit_file(d, "a.txt", "side\n", "side");
             git(d, {"checkout", "-q", "-"});
             commit_file(d, "a.txt", "main\n", "main");
             // The merge is meant to stop with a non-zero exit code, so it goes through
             // git_result, like the refused commit in the test above.
             git_result(d, {"merge", "side"});
         },
         "could not create commit: cannot commit: 1 conflicted file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir repo;
        git_init(repo.path());
        commit_file(repo.path(), "a.txt", "a\n", "a");
        c.arrange(repo.path());
        // Both are read after `arrange`, so the comparison at the end covers only what the program
        // did. For the conflicted merge this means that a.txt must still be listed as unmerged:
        // staging may not mark it as resolved.
        const std::string head = git_line(repo.path(), {"rev-parse", "HEAD"});
        const std::string status = git(repo.path(), {"status", "--porcelain"});
        const ProcessResult result = client({"--stage-commit", "message"}, headless(repo.str()));
        EXPECT_NE(result.exit_code, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(git_line(repo.path(), {"rev-parse", "HEAD"}), head);
        EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), status);
    }
}

// Draws the window to a PNG from four starting points, each in a process of its own, and checks
// the size of each picture before comparing some of them.
TEST(ProgramHeadless, NarrowShotOfSampleAndOfScenes) {
    TempDir dir, repo;
    make_repo(repo.path());
    struct Case {
        const char* name;
        std::vector<std::string> extra_args;
        std::optional<std::string> repo_env;
    };
    const Case cases[] = {
        {"sample", {}, std::nullopt},
        {"history", {"--scene", "history"}, std::nullopt},
        {"empty", {"--scene", "empty"}, std::nullopt},
        {"repository", {}, repo.str()},
    };
    std::map<std::string, std::string> shots;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / (std::string(c.name) + ".png")).string();
        auto options = headless(dir.str());
        // For the cases without a repository this assigns nullopt, the same entry that headless()
        // had already set.
        options.env["GIT_CLIENT_REPO"] = c.repo_env;
        std::vector<std::string> args{"--shots-narrow", file};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        const ProcessResult result = client(args, options);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "git_client: wrote shot to " + file + "\n");
        const std::string bytes = test_support::read_file(file);
        // The size is the same for each case, whatever the scene shows.
        EXPECT_EQ(png_size(bytes), (std::pair<std::uint32_t, std::uint32_t>{680, 860}));
        shots[c.name] = bytes;
    }
    // Each scene draws something of its own.
    EXPECT_NE(shots["sample"], shots["empty"]);
    EXPECT_NE(shots["sample"], shots["repository"]);
    EXPECT_NE(shots["empty"], shots["repository"]);
}

// The parent directory is missing, so the file cannot be opened for writing. The failure must show
// in the exit code and in an error with the full path, and no success line may be printed.
TEST(ProgramHeadless, UnwritableShotFailsWithAClearError) {
    TempDir dir;
    const auto target = dir / "no-such-directory" / "shot.png";
    const ProcessResult result = client({"--shots-narrow", target.string()}, headless(dir.str()));
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.out.find("wrote shot"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("could not write shot to " + target.string()), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The path itself is writable, so the scene name is the only reason to fail. An unknown name must
// not fall back to some other scene and leave a picture behind.
TEST(ProgramHeadless, UnknownSceneIsRefused) {
    TempDir dir;
    const ProcessResult result =
        client({"--shots-narrow", (dir / "x.png").string(), "--scene", "nowhere"}, headless(dir.str()));
    EXPECT_NE(result.exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
