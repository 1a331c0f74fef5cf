// Commits and checkouts under real hook scripts, checked with git afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>

#include "repository/hooks.hpp"
#include "repository/operations.hpp"
#include "support/git_sandbox.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Writes a shell hook and sets its mode. Without the run bit git passes over a hook, which one
// case relies on. The folder is made first because a core.hooksPath folder does not exist yet.
void install(const fs::path& path, const std::string& body, bool executable = true) {
    fs::create_directories(path.parent_path());
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

// Restores the hook time limit after a test shortens it.
class HookLimit {
public:
    // The initialiser reads the old limit before the body sets the new one; the other way round,
    // the destructor would put back the shortened limit.
    explicit HookLimit(std::chrono::milliseconds limit) : old_(hook_time_limit()) { set_hook_time_limit(limit); }
    // Runs as well when a failed ASSERT leaves the test early, so later tests do not inherit a
    // limit of 0.3 seconds.
    ~HookLimit() { set_hook_time_limit(old_); }

private:
    std::chrono::milliseconds old_;
};

// One hook script and what should come of the commit. When `note` is set, error_parts are looked
// for in the after-note, since the commit itself succeeds.
struct CommitCase {
    const char* name;
    const char* hook;       // file name under the hooks folder
    std::string script;     // body after the #! line
    bool executable;
    bool committed;         // whether a commit is expected
    std::vector<std::string> error_parts;  // expected in the error (or the note)
    std::string message;    // expected commit message when committed
    bool note = false;      // expects an after-note instead of an error
    // The default lies well above the 10 seconds the test allows for a commit, so the limit comes
    // into play just for the case that sets its own.
    std::chrono::milliseconds limit = std::chrono::seconds(60);
};

// Prints 20000 lines, about a megabyte in all and far more than a pipe holds, so the hook would
// block if its output were not read while it runs.
std::string big_output() { return "i=0; while [ $i -lt 20000 ]; do echo \"noise line $i ........................................\"; i=$((i+1)); done\n"; }

std::vector<CommitCase> commit_cases() {
    // The scripts check their own surroundings: a wrong argument or variable makes them exit
    // non-zero, which turns an expected commit into a refusal. The pre-commit without its run bit
    // would refuse if it ran, so a commit there shows that it was skipped.
    return {
        {"refusing pre-commit", "pre-commit", "echo 'lint: a.txt has trailing space'\necho 'second line' >&2\nexit 1\n", true,
         false, {"the pre-commit hook failed (exit status 1)", "lint: a.txt has trailing space\nsecond line"}, ""},
        {"refusing pre-commit without its run bit", "pre-commit", "exit 1\n", false, true, {}, "work\n"},
        {"commit-msg rewriting the message", "commit-msg", "printf 'rewritten\\n\\nTicket: 7\\n' > \"$1\"\n", true, true,
         {}, "rewritten\n\nTicket: 7\n"},
        {"prepare-commit-msg prefixing the message", "prepare-commit-msg",
         "[ \"$2\" = message ] || exit 9\nprintf '[T-1] ' | cat - \"$1\" > \"$1.new\" && mv \"$1.new\" \"$1\"\n", true, true,
         {}, "[T-1] work\n"},
        {"refusing commit-msg", "commit-msg", "grep -q JIRA \"$1\" || { echo 'message lacks a JIRA key' >&2; exit 3; }\n",
         true, false, {"the commit-msg hook failed (exit status 3)", "message lacks a JIRA key"}, ""},
        {"commit-msg emptying the message", "commit-msg", ": > \"$1\"\n", true, false, {"empty commit message"}, ""},
        {"slow pre-commit", "pre-commit", "sleep 30\n", true, false,
         {"the pre-commit hook did not finish within 0.3 seconds and was stopped"}, "", false,
         std::chrono::milliseconds(300)},
        {"pre-commit printing much, then refusing", "pre-commit", big_output() + "echo 'FINAL VERDICT: no'\nexit 1\n",
         true, false, {"noise line 19999", "FINAL VERDICT: no"}, ""},
        {"pre-commit staging a generated file", "pre-commit", "echo generated > gen.txt && git add gen.txt\n", true, true,
         {}, "work\n"},
        {"pre-commit seeing git's environment", "pre-commit",
         "[ \"$GIT_EDITOR\" = : ] || { echo \"editor=$GIT_EDITOR\"; exit 1; }\n"
         "[ \"$(pwd)\" = \"$(git rev-parse --show-toplevel)\" ] || { echo \"cwd=$(pwd)\"; exit 1; }\n"
         "[ \"$GIT_INDEX_FILE\" -ef .git/index ] || { echo \"index=$GIT_INDEX_FILE\"; exit 1; }\n"
         "[ \"$GIT_AUTHOR_NAME\" = 'Test Author' ] || { echo \"author=$GIT_AUTHOR_NAME\"; exit 1; }\n",
         true, true, {}, "work\n"},
        {"failing post-commit", "post-commit", "echo 'notify failed'\nexit 2\n", true, true,
         {"committed, but the post-commit hook failed (exit status 2)", "notify failed"}, "work\n", true},
    };
}

class CommitHooks : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitHooks, RunAsGitRunsThem) {
    const CommitCase& c = GetParam();
    TempDir dir;
    git_init(dir.path());
    const std::string base = commit_file(dir.path(), "base.txt", "base\n", "base");
    // Installed after the base commit, so that commit is made without the hook.
    install(dir / ".git/hooks" / c.hook, c.script, c.executable);
    write_file(dir / "a.txt", "a\n");
    git(dir.path(), {"add", "a.txt"});

    HookLimit limit(c.limit);
    AfterNotes notes;
    const auto started = std::chrono::steady_clock::now();
    const ShortIdResult result = commit_staged(dir.str(), "work\n", &notes);
    // The slow hook sleeps for 30 seconds, so staying under 10 shows that the commit did not wait
    // for it to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    const std::string head = git_line(dir.path(), {"rev-parse", "HEAD"});
    if (!c.committed) {
        ASSERT_FALSE(result) << c.name;
        // A refusal leaves the branch where it was, even when the hook ran to its end.
        EXPECT_EQ(head, base) << c.name;
        EXPECT_EQ(git(dir.path(), {"diff", "--cached", "--name-only"}), "a.txt\n") << "the staged work stays";
        for (const auto& part : c.error_parts)
            EXPECT_NE(result.error().message.find(part), std::string::npos) << c.name << ": " << result.error().message;
        // The noisy hook prints about a megabyte, so this bound fails if its whole output is
        // quoted. The parts looked for above come from the end of that output.
        EXPECT_LT(result.error().message.size(), 4000u) << "only the last lines are quoted";
        return;
    }
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    // On success the result holds the first seven digits of the new commit's id.
    EXPECT_EQ(head.substr(0, 7), *result);
    EXPECT_EQ(git_line(dir.path(), {"rev-parse", "HEAD^"}), base);
    // git log ends its output with a newline of its own, so the message "work\n" is printed as
    // "work\n\n".
    EXPECT_EQ(git(dir.path(), {"log", "-1", "--format=%B"}), c.message + "\n");
    // A clean status also covers the hook that stages gen.txt: had the commit been made from the
    // index as it stood before the hook, gen.txt would still show as staged.
    EXPECT_EQ(git(dir.path(), {"status", "--porcelain"}), "");
    if (c.note) {
        // ASSERT, because notes[0] is read next and an empty list has no such element.
        ASSERT_EQ(notes.size(), 1u);
        for (const auto& part : c.error_parts) EXPECT_NE(notes[0].find(part), std::string::npos) << notes[0];
    } else {
        // The streamed text is evaluated just when the check fails, and then there is a first note
        // to read.
        EXPECT_TRUE(notes.empty()) << notes.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CommitHooks, ::testing::ValuesIn(commit_cases()),
                         [](const auto& info) {
                             std::string n;
                             // Test names may not hold spaces or dashes: "refusing pre-commit"
                             // becomes "refusing_pre_commit". The cast matters because isalnum is
                             // undefined for negative char values.
                             for (char ch : std::string(info.param.name)) n += std::isalnum((unsigned char)ch) ? ch : '_';
                             return n;
                         });

TEST(CommitHooksPath, RelativeHooksPathIsTakenFromTheWorkTree) {
    TempDir dir;
    git_init(dir.path());
    const std::string base = commit_file(dir.path(), "base.txt", "base\n", "base");
    git(dir.path(), {"config", "core.hooksPath", "team-hooks"});
    install(dir / "team-hooks/pre-commit", "echo 'team policy says no'; exit 1\n");
    // The repository's own folder is no longer looked at.
    install(dir / ".git/hooks/pre-commit", "exit 0\n");
    write_file(dir / "a.txt", "a\n");
    git(dir.path(), {"add", "a.txt"});
    fs::create_directories(dir / "sub");
    // Commits from a subfolder. Taken from there, the relative path would mean sub/team-hooks,
    // which does not exist, and the commit would go through.
    const ShortIdResult result = commit_staged((dir / "sub").string(), "work");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("team policy says no"), std::string::npos) << result.error().message;
    EXPECT_EQ(git_line(dir.path(), {"rev-parse", "HEAD"}), base);
    // git agrees that this hook refuses.
    EXPECT_NE(git_result(dir.path(), {"commit", "-q", "-m", "work"}).exit_code, 0);
}

// GIT_DIR and GIT_WORK_TREE naming another repository when the program
// started: the program commits in the repository it opened, and the hook's git
// commands find that repository too, as they do under git commit there.
TEST(CommitHooksPath, InheritedGitDirDoesNotLeadTheHookElsewhere) {
    TempDir dir, other;
    git_init(dir.path());
    git_init(other.path());
    commit_file(dir.path(), "base.txt", "base\n", "base");
    // The hook writes through its working directory, not through the git directory it reports, so
    // the answer lands in this repository even when git finds the other one.
    install(dir / ".git/hooks/pre-commit", "git rev-parse --absolute-git-dir > \"$(pwd)/.git/seen-dir\"\n");
    write_file(dir / "a.txt", "a\n");
    git(dir.path(), {"add", "a.txt"});
    {
        // Both variables last just for this block. The git calls in the checks below run after
        // they are restored and so look at `dir`.
        ScopedEnv git_dir("GIT_DIR", (other / ".git").string());
        ScopedEnv work_tree("GIT_WORK_TREE", other.str());
        ASSERT_TRUE(commit_staged(dir.str(), "work"));
    }
    EXPECT_EQ(git_line(dir.path(), {"log", "-1", "--format=%s"}), "work");
    std::string seen = read_file(dir / ".git/seen-dir");
    // rev-parse ends its line with a newline, which would otherwise count as part of the path.
    if (!seen.empty() && seen.back() == '\n') seen.pop_back();
    // Compares the folders themselves, so two spellings of one path, for example through a
    // symbolic link, still match.
    EXPECT_TRUE(fs::equivalent(seen, git_line(dir.path(), {"rev-parse", "--absolute-git-dir"}))) << seen;
}

TEST(CommitHooksPath, MessageHooksSeeTheMessageFileGitUses) {
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "base.txt", "base\n", "base");
    // Copies the file named by the hook's first argument, to show the exact bytes the hook was
    // given.
    install(dir / ".git/hooks/commit-msg", "cp \"$1\" \"$(git rev-parse --git-dir)/seen-message\"\n");
    write_file(dir / "a.txt", "a\n");
    git(dir.path(), {"add", "a.txt"});
    ASSERT_TRUE(commit_staged(dir.str(), "  spaced message\n\n"));
    // The leading spaces and the trailing blank line are still there, so the message was not
    // tidied before the hook saw it.
    EXPECT_EQ(read_file(dir / ".git/seen-message"), "  spaced message\n\n");
    EXPECT_EQ(read_file(dir / ".git/COMMIT_EDITMSG"), "  spaced message\n\n");
    // An unchanged message is committed exactly as given.
    EXPECT_EQ(git(dir.path(), {"cat-file", "commit", "HEAD"}).substr(
                  git(dir.path(), {"cat-file", "commit", "HEAD"}).find("\n\n") + 2),
              "  spaced message\n\n");
}

TEST(CheckoutHooks, PostCheckoutLearnsBothCommitsAndItsFailureIsReported) {
    TempDir dir;
    git_init(dir.path());
    const std::string first = commit_file(dir.path(), "a.txt", "a\n", "first");
    // `other` stays at the first commit while main moves on to the second, so the checkout below
    // goes from second to first.
    git(dir.path(), {"branch", "other"});
    const std::string second = commit_file(dir.path(), "b.txt", "b\n", "second");
    install(dir / ".git/hooks/post-checkout",
            "echo \"$1 $2 $3 $(pwd)\" >> \"$(git rev-parse --git-dir)/checkouts\"\necho 'cache rebuild failed'\nexit 4\n");

    AfterNotes notes;
    // The checkout counts as done although the hook exits with 4: post-checkout runs after the
    // switch, so its failure ends up in a note.
    ASSERT_TRUE(checkout_branch(dir.str(), "other", &notes));
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "HEAD"}), "refs/heads/other");
    // The hook's arguments are the old HEAD, the new HEAD and 1 for a branch checkout, then comes
    // the folder it ran in. It appends, so a second run would add a second line.
    EXPECT_EQ(read_file(dir / ".git/checkouts"), second + " " + first + " 1 " + dir.str() + "\n");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("the post-checkout hook failed (exit status 4)"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("cache rebuild failed"), std::string::npos) << notes[0];

    // A refused checkout moves nothing and runs no hook.
    write_file(dir / "b.txt", "local\n");
    // b.txt is not tracked on `other` but is part of main, so the local file would be overwritten
    // and the switch is refused. The earlier note has to go first, or the check for no notes would
    // fail.
    notes.clear();
    EXPECT_FALSE(checkout_branch(dir.str(), "main", &notes));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(read_file(dir / ".git/checkouts"), second + " " + first + " 1 " + dir.str() + "\n");
}

}  // namespace
