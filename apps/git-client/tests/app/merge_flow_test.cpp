// A merge stopped on a conflict, carried through the application as a user
// or a script would: the header names it, staging arms before recording
// markers, the commit concludes the merge, and aborting is like git's.
#include <gtest/gtest.h>

#include "actions/git_client_operation.hpp"
#include "app_test_repos.hpp"
#include "views/root_view.hpp"

namespace {

using namespace git_client;
using app_test::open_app;
using test_support::commit_file;
using test_support::git;
using test_support::git_line;
using test_support::git_result;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using vesk_ui::OperationOutcome;
using Op = GitClientOperation;

// Carries a conflicted merge through the application, once to its merge commit and once to an
// abort, and checks the result with git. The run helper dispatches an operation as a change and
// settles the re-read, so the snapshot and header are current when it returns. Staging a file with
// markers and aborting both take two steps on the same application object, because the first one
// only arms. The repository must be in its conflicted state before the application opens it.
OperationOutcome run(GitClientApp& app, const GitClientOperation& op) {
    OperationOutcome outcome = app.execute_operation("git_client.operation", vesk_actions::OperationClass::Change,
                                                     encode_operation(op).value());
    app.settle_reload();
    return outcome;
}

// Both branches replace the same three lines of tracked.txt from a common commit, so git cannot
// combine them. It ends on main, with the merge stopped.
void conflicted_merge(const std::filesystem::path& dir) {
    app_test::make_base_repo(dir);
    git(dir, {"checkout", "-q", "-b", "feature/x"});
    commit_file(dir, "tracked.txt", "theirs\n", "theirs");
    git(dir, {"checkout", "-q", "main"});
    commit_file(dir, "tracked.txt", "ours\n", "ours");
    // A conflict makes git exit with a failure, which is expected here, so the form that returns
    // the exit code is used.
    git_result(dir, {"merge", "feature/x"});
}

TEST(MergeFlow, StageArmsOnMarkersThenCommitConcludesTheMerge) {
    TempDir dir;
    conflicted_merge(dir.path());
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->snapshot.state.kind, InProgress::Merging);
    EXPECT_EQ(status_line_text(*app), "merging feature/x \u00b7 1 conflict");
    // The message field is already filled with git's own merge message; the 22 characters compared
    // end just after the slash in the branch name.
    EXPECT_EQ(app->commit_input.text().substr(0, 22), "Merge branch 'feature/");

    // A message is given, so the unresolved file is the only thing holding the commit back.
    EXPECT_EQ(run(*app, Op::Commit{"merge"}), OperationOutcome::failed("cannot commit: 1 conflicted file"));
    EXPECT_EQ(run(*app, Op::DiscardFile{"tracked.txt"}).kind, OperationOutcome::Kind::Failed);
    // Nothing is staged to take back: unstaging is refused, not turned into a resolution.
    EXPECT_EQ(run(*app, Op::UnstageFile{"tracked.txt"}),
              OperationOutcome::failed("a conflicted file has nothing to unstage; stage it to mark it resolved"));
    // ls-files -u lists unmerged index entries; output here means that the refusals left the
    // conflict in place.
    EXPECT_NE(git(dir.path(), {"ls-files", "-u"}), "");
    // The catalogue opens the conflicted row from the list that shows it.
    EXPECT_EQ(app->execute_operation("git_client.operation", vesk_actions::OperationClass::Navigation,
                                     encode_operation(Op::OpenChange{"staged", "tracked.txt"}).value()),
              OperationOutcome::handled());
    // The first stage press only arms: the file still holds its markers.
    const OperationOutcome armed = run(*app, Op::StageFile{"tracked.txt"});
    // Arming is reported as a failure, so a script sees that nothing was staged and can read the
    // question in the message.
    ASSERT_EQ(armed.kind, OperationOutcome::Kind::Failed);
    EXPECT_TRUE(armed.message.starts_with("Stage with conflict markers?")) << armed.message;
    EXPECT_NE(git(dir.path(), {"ls-files", "-u"}), "");
    // The same operation sent again is the confirmation, and the file is staged with its markers.
    EXPECT_EQ(run(*app, Op::StageFile{"tracked.txt"}), OperationOutcome::handled());
    EXPECT_EQ(git(dir.path(), {"ls-files", "-u"}), "");
    // The resolved file is counted as a pending change instead of a conflict, but the merge itself
    // goes on until the commit.
    EXPECT_EQ(status_line_text(*app), "merging feature/x \u00b7 1 pending change");

    EXPECT_EQ(run(*app, Op::Commit{"Merge feature/x"}), OperationOutcome::handled());
    const std::string parents = git_line(dir.path(), {"log", "-1", "--format=%P"});
    // A merge commit lists its parents in order: main as it was before the commit, now main~1,
    // then the merged branch.
    EXPECT_EQ(parents, git_line(dir.path(), {"rev-parse", "main~1"}) + " " +
                           git_line(dir.path(), {"rev-parse", "feature/x"}));
    // With -q, verifying a missing ref exits with 1 and no error text, so this shows that git has
    // left the merge.
    EXPECT_EQ(git_result(dir.path(), {"rev-parse", "-q", "--verify", "MERGE_HEAD"}).exit_code, 1);
    EXPECT_EQ(app->snapshot.state.kind, InProgress::None);
}

TEST(MergeFlow, ResolvedFileStagesAtOnceAndAbortNeedsTwoPresses) {
    TempDir dir;
    conflicted_merge(dir.path());
    // An edit outside the merge, left unstaged, to show that aborting keeps it.
    write_file(dir / "README.md", "# local edit\n");
    // Holds no conflict markers, so staging has nothing to ask about and succeeds on the first
    // try.
    write_file(dir / "tracked.txt", "resolved\n");
    auto app = open_app(dir.path());
    ASSERT_TRUE(app);
    EXPECT_EQ(run(*app, Op::StageFile{"tracked.txt"}), OperationOutcome::handled());
    EXPECT_EQ(git(dir.path(), {"ls-files", "-u"}), "");

    // The first press only arms; the merge is still in progress after it.
    app->press_abort_merge();
    EXPECT_TRUE(app->abort_merge_armed);
    EXPECT_EQ(app->snapshot.state.kind, InProgress::Merging);
    app->press_abort_merge();
    app->settle_reload();
    EXPECT_EQ(app->status_message, std::nullopt);
    EXPECT_EQ(app->snapshot.state.kind, InProgress::None);
    // The staged resolution is gone and the file is back to main's own commit.
    EXPECT_EQ(read_file(dir / "tracked.txt"), "ours\n");
    EXPECT_EQ(app_test::porcelain(dir.path()), " M README.md\n");
}

}  // namespace
