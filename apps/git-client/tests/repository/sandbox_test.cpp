/*
 * Checks that the sandbox gives git its own home directory, a fixed author and "main" as first
 * branch, which the other repository tests rely on in their expected texts.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace test_support;

TEST(Sandbox, GitRunsWithThePrivateHomeAndIdentity) {
    TempDir dir;
    git_init(dir.path());
    commit_file(dir.path(), "a.txt", "one\n", "first");
    EXPECT_EQ(git_line(dir.path(), {"log", "--format=%an <%ae>|%s"}), "Test Author <author@example.com>|first");
    EXPECT_EQ(std::string(std::getenv("HOME")), test_home().string());
    EXPECT_EQ(git_line(dir.path(), {"symbolic-ref", "--short", "HEAD"}), "main");
}
