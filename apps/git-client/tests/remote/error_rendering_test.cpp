/*
 * Checks how failures of remote operations become one line of text. A libgit2 error is rendered as
 * its message followed by the names and numbers of its class and code, and RemoteError puts outer
 * context in front of it. The last test takes a real error from libgit2 instead of a hand-made
 * one.
 */
#include <git2.h>
#include <gtest/gtest.h>

#include "remote/remote_error.hpp"

namespace git_client {
namespace {

struct RenderCase {
    Libgit2Error error;
    const char* expected;
};

// A part that says nothing is left out: class None, and the generic code GIT_ERROR. "plain" has
// both and is rendered as the bare message.
TEST(RemoteErrorRendering, Libgit2ErrorsCarryClassAndCodeNames) {
    const RenderCase cases[] = {
        {{"connection reset", GIT_ERROR_NET, GIT_ERROR}, "connection reset; class=Net (12)"},
        {{"no such ref", GIT_ERROR_REFERENCE, GIT_ENOTFOUND}, "no such ref; class=Reference (4); code=NotFound (-3)"},
        {{"1 conflict prevents checkout", GIT_ERROR_CHECKOUT, GIT_ECONFLICT},
         "1 conflict prevents checkout; class=Checkout (20); code=Conflict (-13)"},
        {{"callback failed", GIT_ERROR_NONE, GIT_EUSER}, "callback failed; code=User (-7)"},
        {{"plain", GIT_ERROR_NONE, GIT_ERROR}, "plain"},
        {{"cherry", GIT_ERROR_CHERRYPICK, GIT_EUNBORNBRANCH}, "cherry; class=CherryPick (27); code=UnbornBranch (-9)"},
    };
    for (const auto& c : cases) EXPECT_EQ(render_libgit2_error(c.error), c.expected);
}

TEST(RemoteErrorRendering, ChainIsOutermostFirstJoinedByColon) {
    RemoteError error = RemoteError::from_libgit2(Libgit2Error{"stream closed", GIT_ERROR_NET, GIT_ERROR})
                            .context("git fetch origin");
    EXPECT_EQ(error.render(), "git fetch origin: stream closed; class=Net (12)");
    EXPECT_EQ(error.outermost(), "git fetch origin");

    RemoteError nested = RemoteError::message("remote rejected refs/heads/main: hook declined")
                             .context("git push origin main");
    EXPECT_EQ(nested.render(), "git push origin main: remote rejected refs/heads/main: hook declined");
}

// libgit2 keeps its last error per thread, so it is read right after the failing call, before
// another call can replace it.
TEST(RemoteErrorRendering, CapturesTheLastLibgit2ErrorOfThisThread) {
    git_repository* repo = nullptr;
    int rc = git_repository_open_ext(&repo, "/nonexistent/gc-remote-test", GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    ASSERT_EQ(rc, GIT_ENOTFOUND);
    Libgit2Error error = last_libgit2_error(rc);
    EXPECT_EQ(error.code, GIT_ENOTFOUND);
    EXPECT_NE(error.error_class, GIT_ERROR_NONE);
    EXPECT_FALSE(error.message.empty());
}

}  // namespace
}  // namespace git_client
