// Scripting without a window: presses and typing by semantic id, checked with
// the git command line, and the semantic tree written as JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/corpus.hpp"
#include "support/git_sandbox.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::git;
using test_support::git_line;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::run_process;
using test_support::TempDir;
using test_support::write_file;

// The repository is given by GIT_CLIENT_REPO while the process runs in `cwd`. The tests keep the
// two apart, so that trees and shots written under the second directory never show up in the
// repository's status.
ProcessOptions in_repo(const std::string& repo, const std::string& cwd) {
    ProcessOptions options;
    options.cwd = cwd;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GIT_CLIENT_SAMPLE", "GIT_CLIENT_SCREEN",
                             "GIT_CLIENT_SPLIT", "GIT_CLIENT_FLAP_OPEN"}) {
        options.env[name] = std::nullopt;
    }
    options.env["GIT_CLIENT_REPO"] = repo;
    return options;
}

ProcessResult client(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv{GIT_CLIENT_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

// The two changes land in different groups, which is why the ids below name a.txt under "Unstaged"
// and b.txt under "Untracked".
void make_repo(const std::filesystem::path& dir) {
    test_support::git_init(dir);
    test_support::commit_file(dir, "a.txt", "a\n", "Initial commit");
    write_file(dir / "a.txt", "a changed\n");
    write_file(dir / "b.txt", "b\n");
}

// Looks only at the root's direct children, not at deeper levels. The result points into `tree`,
// so the tree must outlive it; an id that is not there gives nullptr.
const nlohmann::json* control(const nlohmann::json& tree, const std::string& id) {
    for (const auto& child : tree.at("children")) {
        if (child.at("id") == id) return &child;
    }
    return nullptr;
}

// The steps depend on their order: both files are staged and the message is typed before commit is
// pressed. The tree shows the state after the last step, since History is already the selected tab
// in it.
TEST(ProgramScript, PressAndTypeStageAndCommitThenWriteTheTree) {
    TempDir repo, dir;
    make_repo(repo.path());
    const auto tree_file = dir / "tree.json";
    const ProcessResult result =
        client({"--press", "git.change.Stage:Unstaged:a.txt", "--press", "git.change.Stage:Untracked:b.txt", "--type",
                "git.commit-message", "Scripted commit", "--press", "git.changes.commit", "--semantic-tree",
                tree_file.string()},
               in_repo(repo.str(), dir.str()));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(git_line(repo.path(), {"log", "-1", "--format=%s"}), "Scripted commit");
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), "");
    EXPECT_EQ(git_line(repo.path(), {"show", "--name-only", "--format=", "HEAD"}), "a.txt\nb.txt");

    const auto tree = nlohmann::json::parse(test_support::read_file(tree_file.string()));
    EXPECT_EQ(tree.at("label"), "Git Client");
    // A commit moves on to History, as it does for a person.
    const auto* history = control(tree, "git.screen.history");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->at("role"), "page tab");
    EXPECT_EQ(history->at("selected"), true);
    EXPECT_EQ(history->at("enabled"), true);
    // A positive width shows that the controls were laid out, although no window was ever shown.
    EXPECT_GT(history->at("rect").at("width").get<double>(), 0.0);
    EXPECT_EQ(control(tree, "git.screen.changes")->at("selected"), false);
    const std::string head = git_line(repo.path(), {"rev-parse", "HEAD"});
    // The row's id may carry the short or the full commit id; either one is accepted.
    const auto* row = control(tree, "git.commit:" + head.substr(0, 7));
    const auto* full = control(tree, "git.commit:" + head);
    ASSERT_TRUE(row != nullptr || full != nullptr);
    EXPECT_EQ((row ? row : full)->at("role"), "list item");
}

// The checkout control belongs to the Branches screen, so the second press can find it only if its
// id is looked up after the first press has switched screens.
TEST(ProgramScript, ScreenPressesReachOtherScreensControls) {
    TempDir repo, dir;
    make_repo(repo.path());
    // "side" starts at the same commit as the current branch. Switching to it has no file to
    // rewrite, so the edit in a.txt cannot stand in the way.
    git(repo.path(), {"branch", "side"});
    const auto tree_file = dir / "tree.json";
    const ProcessResult result = client({"--press", "git.screen.branches", "--press", "git.branch.checkout:side",
                                         "--semantic-tree", tree_file.string()},
                                        in_repo(repo.str(), dir.str()));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(git_line(repo.path(), {"symbolic-ref", "--short", "HEAD"}), "side");
    // The uncommitted work came along untouched.
    EXPECT_EQ(test_support::read_file((repo.path() / "a.txt").string()), "a changed\n");
    const auto tree = nlohmann::json::parse(test_support::read_file(tree_file.string()));
    ASSERT_NE(control(tree, "git.screen.branches"), nullptr);
    EXPECT_EQ(control(tree, "git.screen.branches")->at("selected"), true);
}

// The bad id comes first and a valid press follows. The unchanged status shows that the run stops
// at the failed step instead of skipping it, and neither output file is written. Steps are counted
// from 1 in the message.
TEST(ProgramScript, UnknownIdFailsBeforeItsStepAndNamesTheControlsOnScreen) {
    TempDir repo, dir;
    make_repo(repo.path());
    const std::string status = git(repo.path(), {"status", "--porcelain"});
    const auto tree_file = dir / "tree.json";
    const auto shot = dir / "shot.png";
    const ProcessResult result =
        client({"--press", "git.nowhere", "--press", "git.change.Stage:Unstaged:a.txt", "--semantic-tree",
                tree_file.string(), "--shots-narrow", shot.string()},
               in_repo(repo.str(), dir.str()));
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("step 1 (--press \"git.nowhere\"): no control with id \"git.nowhere\""),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("nothing was changed"), std::string::npos) << result.err;
    // The error lists ids that could have been pressed, and the unstaged file's control must be
    // among them.
    EXPECT_NE(result.err.find("git.change.Stage:Unstaged:a.txt"), std::string::npos) << result.err;
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), status);
    EXPECT_FALSE(std::filesystem::exists(tree_file));
    EXPECT_FALSE(std::filesystem::exists(shot));
}

TEST(ProgramScript, TypeNeedsTwoValuesAndShotCombines) {
    TempDir repo, dir;
    make_repo(repo.path());
    const ProcessResult missing = client({"--type", "git.commit-message"}, in_repo(repo.str(), dir.str()));
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_NE(missing.err.find("option --type needs 2 values (ID TEXT)"), std::string::npos) << missing.err;

    // Both values are present here, so parsing succeeds and the refusal comes from the control's
    // role: a tab takes no text.
    const ProcessResult not_input = client({"--type", "git.screen.changes", "1"}, in_repo(repo.str(), dir.str()));
    EXPECT_NE(not_input.exit_code, 0);
    EXPECT_NE(not_input.err.find("\"git.screen.changes\" is a page tab, not a text input"), std::string::npos)
        << not_input.err;

    const auto shot = dir / "shot.png";
    const ProcessResult shot_run = client(
        {"--press", "git.change.Stage:Unstaged:a.txt", "--shots-narrow", shot.string()}, in_repo(repo.str(), dir.str()));
    ASSERT_EQ(shot_run.exit_code, 0) << shot_run.err;
    // Only the pressed file is staged: "M " in the first column is the index, while b.txt stays
    // untracked.
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), "M  a.txt\n?? b.txt\n");
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_NE(shot_run.out.find("git_client: wrote shot to " + shot.string()), std::string::npos);
}

}  // namespace

// The program's first fetch loads its network transports from the module
// beside it; a fetch from another folder on disk needs them registered too.
TEST(ProgramScript, FetchLoadsTheNetworkTransportsBesideTheProgram) {
    TempDir dir;
    const auto served = dir / "served.git";
    const auto work = dir / "work";
    const auto client_repo = dir / "client";
    test_support::git_init(work);
    test_support::commit_file(work, "a.txt", "a\n", "Initial commit");
    git(dir.path(), {"clone", "-q", "--bare", work.string(), served.string()});
    // The client is cloned before the second commit exists, so the fetch has something new to
    // bring.
    git(dir.path(), {"clone", "-q", served.string(), client_repo.string()});
    const std::string next = test_support::commit_file(work, "b.txt", "b\n", "Second commit");
    // `work` was created by init and has no remote, so it pushes to the served path directly.
    git(work, {"push", "-q", served.string(), "HEAD:main"});

    ProcessOptions options = in_repo(client_repo.string(), dir.str());
    if (test_support::built_with_sanitizers()) {
        // Memory errors are still checked. The leak check at exit is not: once
        // a library with thread-local data has been loaded at run time, it
        // loses sight of Qt's screens, which live as long as the process.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Options that come later in ASAN_OPTIONS win, so appending keeps the caller's settings
        // and overrides only the leak check. The colon is the separator between options.
        options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    }
    // The fetch control is reached through the Branches screen, hence the press on its tab first.
    const ProcessResult result = client({"--press", "git.screen.branches", "--press", "git.remote.fetch"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("operation succeeded: git.remote.fetch"), std::string::npos) << result.err;
    // The success line alone could be printed without any effect; the moved tracking reference
    // proves that the commit arrived.
    EXPECT_EQ(git_line(client_repo, {"rev-parse", "refs/remotes/origin/main"}), next);
}
