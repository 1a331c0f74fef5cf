// A repository that another user owns is refused, as git refuses it, with a
// message that says why and how to allow it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "repository/open_repository.hpp"
#include "support/git_sandbox.hpp"
#include "support/temp_dir.hpp"

using namespace test_support;

namespace {

// Must differ from the user that runs the test, which is root.
constexpr uid_t kNobody = 65534;

// lchown changes a symbolic link itself, not its target. The directory needs its own call because
// the iterator lists just what is inside it. A failed ASSERT here returns from this helper, not
// from the test.
void give_away(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    ASSERT_EQ(::lchown(dir.c_str(), kNobody, kNobody), 0);
}

TEST(Ownership, ForeignRepositoryNamesOwnershipAndSafeDirectory) {
    // Handing files to another user needs root, so other users skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another user";
    TempDir dir("gc-owner");
    const auto repo = dir / "theirs";
    std::filesystem::create_directories(repo / "sub");
    git_init(repo);
    commit_file(repo, "a.txt", "a\n", "first");
    give_away(repo);

    // Started from the subdirectory, the message must still name the top of the repository, since
    // that is the path safe.directory needs.
    for (const auto& path : {repo, repo / "sub"}) {
        SCOPED_TRACE(path.string());
        auto opened = git_client::open_repository(path.string());
        ASSERT_FALSE(opened.has_value());
        const std::string& message = opened.error().message;
        EXPECT_EQ(message, "the repository at " + repo.string() +
                               " is owned by another user; if you trust it, allow it with: git config --global "
                               "--add safe.directory " +
                               repo.string());
        // The library's own error code must stay available behind the readable message.
        ASSERT_TRUE(opened.error().cause);
        EXPECT_EQ(opened.error().cause->code, GIT_EOWNER);
    }
    // A place without any repository keeps the plain message.
    auto none = git_client::open_repository((dir / "nowhere").string());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "no git repository at or above " + (dir / "nowhere").string());
}

}  // namespace
