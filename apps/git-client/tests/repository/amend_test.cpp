// Amending the last commit, checked with git log and the reflog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "repository/operations_amend.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;

namespace {

// Gives each test its own repository with two commits on main: "base" adds a.txt, and the second,
// with a body in its message, adds b.txt. Two are needed because the tests use HEAD~1, both to
// compare the parent and to branch off from.
class Amend : public ::testing::Test {
protected:
    void SetUp() override {
        git_init(dir.path());
        commit_file(dir.path(), "a.txt", "a\n", "base");
        commit_file(dir.path(), "b.txt", "b\n", "Second commit\n\nWith a body.");
    }
    // Returns the output as git printed it, while line() drops the final newline, so the expected
    // strings differ in how they end.
    std::string g(std::vector<std::string> args) { return git(dir.path(), args); }
    std::string line(std::vector<std::string> args) { return git_line(dir.path(), args); }
    TempDir dir;
};

}  // namespace

TEST_F(Amend, ReplacesHeadKeepingParentAndAuthorWithStagedChanges) {
    const std::string parent = line({"rev-parse", "HEAD~1"});
    const std::string old_head = line({"rev-parse", "HEAD"});
    const std::string author = line({"log", "-1", "--format=%an <%ae> %ad"});
    auto message = last_commit_message(dir.str());
    ASSERT_TRUE(message);
    // The message comes back as stored, with its final newline.
    EXPECT_EQ(*message, "Second commit\n\nWith a body.\n");

    write_file(dir / "c.txt", "c\n");
    // Staged only, so that the amended commit has to take c.txt from the index.
    g({"add", "c.txt"});
    auto amended = amend_head(dir.str(), "Second commit, amended");
    ASSERT_TRUE(amended) << amended.error().message;
    // The result is the new commit's id shortened to seven digits.
    EXPECT_EQ(line({"rev-parse", "--short=7", "HEAD"}), *amended);
    EXPECT_NE(line({"rev-parse", "HEAD"}), old_head);
    EXPECT_EQ(line({"rev-parse", "HEAD~1"}), parent);
    EXPECT_EQ(line({"log", "-1", "--format=%B"}), "Second commit, amended");
    EXPECT_EQ(line({"log", "-1", "--format=%an <%ae> %ad"}), author);
    // b.txt comes from the replaced commit and c.txt from the index; losing either would mean the
    // amend dropped content.
    EXPECT_EQ(line({"show", "--name-only", "--format=", "HEAD"}), "b.txt\nc.txt");
    // A commit added on top instead of replacing HEAD would make this 3.
    EXPECT_EQ(line({"rev-list", "--count", "HEAD"}), "2");
    // The branch and HEAD both record the amend, with the old commit one step back.
    EXPECT_EQ(line({"reflog", "-1", "--format=%gs", "main"}), "commit (amend): Second commit, amended");
    EXPECT_EQ(line({"reflog", "-1", "--format=%gs", "HEAD"}), "commit (amend): Second commit, amended");
    EXPECT_EQ(line({"rev-parse", "HEAD@{1}"}), old_head);
    // Empty output means that index, work tree and new HEAD agree, with c.txt no longer staged.
    EXPECT_EQ(g({"status", "--porcelain"}), "");
}

TEST_F(Amend, AMessageInAnotherEncodingIsOfferedAndWrittenAsItsText) {
    write_file(dir / "c.txt", "c\n");
    g({"add", "c.txt"});
    // Here é and è are the single bytes E9 and E8, and git records the encoding in the commit. A
    // hex escape runs on for as long as hex digits follow; the space and the `m` end these two.
    g({"-c", "i18n.commitEncoding=ISO-8859-1", "commit", "-q", "-m", "caf\xe9 cr\xe8me"});
    auto message = last_commit_message(dir.str());
    ASSERT_TRUE(message);
    // The same text in UTF-8, where é takes the two bytes C3 A9.
    EXPECT_EQ(*message, "caf\u00e9 cr\u00e8me\n");
    ASSERT_TRUE(amend_head(dir.str(), *message));
    // Written in UTF-8, as git commit --amend re-encodes it; git reads it back the same.
    EXPECT_EQ(line({"log", "-1", "--format=%B"}), "caf\u00e9 cr\u00e8me");
}

TEST_F(Amend, PublishedWhenTheUpstreamContainsHead) {
    TempDir remote;
    git_init(remote.path(), true);
    g({"remote", "add", "origin", remote.str()});
    auto unpublished = head_is_published(dir.str());
    // The result has two layers: whether the question could be answered, and then the answer. The
    // assertion checks the first, the dereference below reads the second.
    ASSERT_TRUE(unpublished);
    EXPECT_FALSE(*unpublished);  // no upstream at all
    // -u sets the upstream, which the next check needs in order to find HEAD there.
    g({"push", "-q", "-u", "origin", "main"});
    auto published = head_is_published(dir.str());
    ASSERT_TRUE(published);
    EXPECT_TRUE(*published);
    // Moves HEAD one commit past the upstream, so it counts as unpublished again although an
    // upstream is still set.
    commit_file(dir.path(), "d.txt", "d\n", "Local only");
    auto local = head_is_published(dir.str());
    ASSERT_TRUE(local);
    EXPECT_FALSE(*local);
}

TEST_F(Amend, RefusalsChangeNothing) {
    const std::string head = line({"rev-parse", "HEAD"});
    // A message of nothing but white space counts as empty.
    auto empty = amend_head(dir.str(), "  \n");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "empty commit message");

    TempDir unborn;
    git_init(unborn.path());
    auto nothing = amend_head(unborn.str(), "x");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message, "nothing to amend: the branch has no commit yet");
    EXPECT_FALSE(last_commit_message(unborn.str()));

    // A merge in progress.
    g({"checkout", "-q", "-b", "side", "HEAD~1"});
    // This branch starts at "base", which has no b.txt, so both sides add the file, with "side"
    // here and "b" on main.
    write_file(dir / "b.txt", "side\n");
    g({"add", "b.txt"});
    g({"commit", "-q", "-m", "side"});
    g({"checkout", "-q", "main"});
    // b.txt differs on both sides: the merge stops with a conflict.
    git_result(dir.path(), {"merge", "--no-commit", "-q", "side"});
    // git_result does not insist on success, so this makes sure that the merge really is in
    // progress before the refusal is tested.
    ASSERT_TRUE(std::filesystem::exists(dir / ".git" / "MERGE_HEAD"));
    auto merging = amend_head(dir.str(), "during merge");
    ASSERT_FALSE(merging);
    EXPECT_EQ(merging.error().message, "cannot amend while a merge or another operation is in progress");
    // Back on main since the last checkout, so the id can be compared with the one from the start.
    EXPECT_EQ(line({"rev-parse", "HEAD"}), head);
}

TEST_F(Amend, RunsTheCommitHooksAsAnyCommitDoes) {
    const std::string head = line({"rev-parse", "HEAD"});
    const auto hooks = dir / ".git" / "hooks";
    // The hooks folder need not exist after git init; if it does, this changes nothing.
    std::filesystem::create_directories(hooks);
    const auto install = [&](const char* name, const std::string& body) {
        write_file(hooks / name, "#!/bin/sh\n" + body);
        ::chmod((hooks / name).c_str(), 0755);
    };
    install("pre-commit", "echo 'lint: trailing space in b.txt' >&2\nexit 1\n");
    auto refused = amend_head(dir.str(), "Reworded");
    ASSERT_FALSE(refused);
    // Searches for the hook's own line, leaving the wording around it open.
    EXPECT_NE(refused.error().message.find("lint: trailing space in b.txt"), std::string::npos)
        << refused.error().message;
    EXPECT_EQ(line({"rev-parse", "HEAD"}), head);

    // Left in place, it would refuse the next amend as well.
    std::filesystem::remove(hooks / "pre-commit");
    // Git passes the message file as $1 and commits what the hook leaves in it. The doubled
    // backslashes let printf see `\n`: the first one makes the blank line before the trailer.
    install("commit-msg", "printf '\\nSigned-off-by: A U Thor <a@example.com>\\n' >> \"$1\"\n");
    // Runs after HEAD has moved, from the top of the work tree, so the file there must name the
    // new commit.
    install("post-commit", "git rev-parse HEAD > post-commit-saw\n");
    auto amended = amend_head(dir.str(), "Reworded");
    ASSERT_TRUE(amended) << amended.error().message;
    EXPECT_EQ(line({"log", "-1", "--format=%B"}), "Reworded\n\nSigned-off-by: A U Thor <a@example.com>");
    // The old commit has left the branch but can still be reached by its id, so its parent can be
    // compared with the new commit's.
    EXPECT_EQ(line({"rev-parse", "HEAD~1"}), line({"rev-parse", head + "~1"}));
    EXPECT_EQ(read_file(dir / "post-commit-saw"), line({"rev-parse", "HEAD"}) + "\n");
}
