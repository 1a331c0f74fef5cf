// Commit ages come from the toolkit's relative-time formatter, worked out from
// the commit's own time as they are drawn: a clock that ran ahead reads
// "in 3 days", and an age moves on as time passes.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "root_fixture.hpp"
#include "support/git_sandbox.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "views/commit_age.hpp"

using git_client::commit_age;

namespace {

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(CommitAge, ReadsBothWaysAndNeverOverflows) {
    const std::int64_t now = 1'800'000'000;
    const struct {
        std::int64_t time;
        const char* text;
    } cases[] = {
        {now - 20, "just now"},
        {now - 3600, "an hour ago"},
        {now - 2 * 86400, "2 days ago"},
        {now + 3 * 86400, "in 3 days"},
        {now + 3600, "in an hour"},
    };
    for (const auto& c : cases) EXPECT_EQ(commit_age(c.time, now), c.text) << c.time;
    // The same commit reads older as time passes.
    EXPECT_EQ(commit_age(now - 20, now + 2 * 3600), "2 hours ago");
    // A corrupt date at either end of the range is still some text.
    EXPECT_FALSE(commit_age(INT64_MIN, now).empty());
    EXPECT_FALSE(commit_age(INT64_MAX, INT64_MIN).empty());
}

TEST(CommitAge, HistoryShowsAFutureCommitAsInSoMany) {
    test_support::TempDir dir{"gc-age"};
    test_support::git_init(dir.path());
    test_support::commit_file(dir.path(), "a.txt", "1\n", "today");
    std::string future_id;
    {
        const std::string date = "@" + std::to_string(now_seconds() + 3 * 86400 + 600) + " +0000";
        test_support::ScopedEnv committer("GIT_COMMITTER_DATE", date);
        test_support::ScopedEnv author("GIT_AUTHOR_DATE", date);
        future_id = test_support::commit_file(dir.path(), "a.txt", "2\n", "from a clock ahead");
    }
    auto s = views_test::open_real(dir.path());
    ASSERT_TRUE(s->activate("git.screen.history"));
    const auto row = s->node("git.commit:" + future_id);
    ASSERT_TRUE(row);
    EXPECT_NE(row->label.find(", in 3 days"), std::string::npos) << row->label;
    EXPECT_EQ(row->label.find("in the future"), std::string::npos) << row->label;
    const auto older = s->node("git.commit:" + s->app->snapshot.commits.at(1).id);
    ASSERT_TRUE(older);
    EXPECT_NE(older->label.find(", just now"), std::string::npos) << older->label;
}

}  // namespace
