// History's filter lists its matches as git log shows those commits.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "repo_test_util.hpp"
#include "repository/commit_search.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

TEST(CommitSearch, MatchesReadAsGitLogShowsThem) {
    TempDir dir;
    const fs::path w = dir / "w";
    git_init(w);
    struct Commit {
        std::string message;
        std::vector<std::string> extra;
    };
    const std::vector<Commit> commits = {
        {"needle: a subject\nover two lines\n\nbody\n", {}},
        {"needle in d\xe9j\xe0 vu\n", {"-c", "i18n.commitEncoding=ISO-8859-1"}},
        {"needle by a mapped author\n", {}},
    };
    for (const Commit& c : commits) {
        write_file(w / ".git" / "MSG", c.message);
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-F", ".git/MSG",
                                 "--author=Old Name <old@example.com>"});
        git(w, args);
    }
    write_file(w / ".mailmap", "New Name <new@example.com> <old@example.com>\n");

    std::map<std::string, std::string> expected;  // id -> "subject|name|email"
    for (const std::string& line : repo_test::split_lines(git(w, {"log", "--format=%H|%s|%aN|%aE"}))) {
        expected[line.substr(0, 40)] = line.substr(41);
    }
    std::atomic<bool> cancelled{false};
    const CommitSearch found = search_commits(w.string(), "needle", 10, cancelled);
    ASSERT_EQ(found.matches.size(), commits.size());
    for (const CommitRow& row : found.matches) {
        EXPECT_EQ(row.summary + "|" + row.author_name + "|" + row.author_email, expected[row.id]);
    }
}

// What the filter finds is what git log finds by message (--grep) or by author
// (--author), ignoring case: the message read in its own encoding, the author
// as the mailmap names it, a replaced commit as its replacement reads.
TEST(CommitSearch, FindsWhatGitLogFindsByMessageOrAuthor) {
    TempDir dir;
    const fs::path w = dir / "w";
    git_init(w);
    write_file(w / ".git" / "MSG", "caf\xe9 au lait\n");
    git(w, {"-c", "i18n.commitEncoding=ISO-8859-1", "commit", "-q", "--allow-empty", "-F", ".git/MSG",
            "--author=Old Name <old@example.com>"});
    git(w, {"commit", "-q", "--allow-empty", "-m", "plain tea", "--author=Other One <other@example.com>"});
    write_file(w / ".mailmap", "New Name <new@example.com> <old@example.com>\n");
    // The newest commit's message mended by a replacement, as git replace --edit does.
    git(w, {"replace", "HEAD",
            git_line(w, {"commit-tree", "-p", "HEAD~1", "-m", "green tea, mended", "HEAD^{tree}"})});

    for (const std::string query :
         {"caf\xc3\xa9", "new name", "NEW@example", "name <new", "old name", "tea", "plain", "mended"}) {
        std::set<std::string> expected;
        for (const char* field : {"--grep=", "--author="}) {
            for (const std::string& id :
                 repo_test::split_lines(git(w, {"log", "-i", "-F", "--format=%H", std::string(field) + query}))) {
                if (!id.empty()) expected.insert(id);
            }
        }
        std::atomic<bool> cancelled{false};
        std::set<std::string> found;
        for (const CommitRow& row : search_commits(w.string(), query, 10, cancelled).matches) found.insert(row.id);
        EXPECT_EQ(found, expected) << query;
    }
}
