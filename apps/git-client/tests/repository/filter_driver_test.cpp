// Content filter drivers (`filter=<driver>` with clean and smudge commands):
// the snapshot and the operations see and write content as git does.
#include <gtest/gtest.h>

#include <filesystem>

#include "repo_test_util.hpp"
#include "repository/operations.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
using repo_test::must_load;

namespace {

// rot13 both ways: the stored text differs from the working file's.
class FilterDriver : public ::testing::Test {
protected:
    void SetUp() override {
        git_init(dir.path());
        g({"config", "filter.rot13.clean", "tr a-z n-za-m"});
        g({"config", "filter.rot13.smudge", "tr a-z n-za-m"});
        write_file(dir / ".git" / "info" / "attributes", "*.txt filter=rot13\n");
        commit_file(dir.path(), "f.txt", "hello\nworld\n", "base");
    }
    std::string g(std::vector<std::string> args) { return git(dir.path(), args); }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        const RepoSnapshot snapshot = must_load(dir.path());
        for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked}) {
            for (const FileEntry& e : *list) out.push_back(std::to_string(static_cast<int>(e.area)) + " " + e.path);
        }
        return out;
    }
    TempDir dir;
};

std::string message_of(const OpResult& r) { return r ? std::string("ok") : r.error().message; }

}  // namespace

TEST_F(FilterDriver, StatusStagingAndRestoringRunTheDriver) {
    ASSERT_EQ(g({"show", ":f.txt"}), "uryyb\njbeyq\n");
    // Rewritten with the same text, at another time: no change, as git sees it.
    write_file(dir / "f.txt", "hello\nworld\n");
    std::filesystem::last_write_time(dir / "f.txt", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    // (git's status refreshes the index's file stamps: asked second.)
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(g({"status", "--porcelain"}), "");

    write_file(dir / "f.txt", "hello\nthere\n");
    const FileDiff seen = must_load(dir.path()).diffs.at(DiffKey{"f.txt", false});
    std::vector<std::string> changes;
    for (const DiffLine& line : seen.lines) {
        if (line.kind == LineKind::Added || line.kind == LineKind::Removed) changes.push_back(line.text);
    }
    // The diff compares stored texts, as `git diff` does.
    EXPECT_EQ(changes, (std::vector<std::string>{"jbeyq", "gurer"}));
    EXPECT_NE(g({"diff"}).find("-jbeyq\n+gurer\n"), std::string::npos);

    ASSERT_TRUE(stage_file(dir.str(), "f.txt"));
    EXPECT_EQ(g({"show", ":f.txt"}), "uryyb\ngurer\n");
    EXPECT_EQ(g({"status", "--porcelain"}), "M  f.txt\n");

    write_file(dir / "f.txt", "changed\n");
    ASSERT_TRUE(discard_file(dir.str(), "f.txt"));
    EXPECT_EQ(read_file(dir / "f.txt"), "hello\nthere\n");
    EXPECT_EQ(g({"status", "--porcelain"}), "M  f.txt\n");
}

TEST_F(FilterDriver, ARequiredDriverThatFailsRefusesTheChange) {
    g({"config", "filter.rot13.required", "true"});
    g({"config", "filter.rot13.clean", "false"});
    write_file(dir / "f.txt", "hello\nthere\n");
    EXPECT_NE(git_result(dir.path(), {"add", "f.txt"}).exit_code, 0);
    EXPECT_EQ(message_of(stage_file(dir.str(), "f.txt")), "git add f.txt");
    EXPECT_EQ(g({"show", ":f.txt"}), "uryyb\njbeyq\n");
    // One that is not required leaves the content as it is, as git does.
    g({"config", "filter.rot13.required", "false"});
    ASSERT_TRUE(stage_file(dir.str(), "f.txt"));
    git(dir.path(), {"add", "f.txt"});
    EXPECT_EQ(g({"show", ":f.txt"}), "hello\nthere\n");
}
