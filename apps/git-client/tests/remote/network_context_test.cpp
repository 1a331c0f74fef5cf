/*
 * Registers a fake libgit2 transport whose error text carries the configuration value it could
 * read, then runs fetch, push and pull against a remote that uses its scheme. The value goes from
 * the work clone's config through the network context to the factory, and comes back inside the
 * rendered error. One string comparison therefore checks both that the context was in place and
 * that the failure was reported.
 */
#include <git2.h>
#include <git2/sys/transport.h>
#include <gtest/gtest.h>

#include <variant>

#include "remote/remote_fixture.hpp"
#include "remote/remote_operations.hpp"
#include "transport/network_config.hpp"

namespace remote_test {
namespace {

using test_support::git;

// A transport for a test-only scheme: it reports what configuration the
// worker's thread context held when libgit2 called it, then fails the way a
// network stream does.
int probe_factory(git_transport**, git_remote*, void*) {
    // This text stays when the variant holds no configuration, so a missing context and a missing
    // marker give different messages.
    std::string seen = "probe saw no context";
    auto config = git_client::current_network_config();
    if (auto* cfg = std::get_if<git_client::GitPtr<git_config>>(&config)) {
        git_client::GitBuf value;
        seen = git_config_get_string_buf(&value.buf, cfg->get(), "probe.marker") == 0 ? "probe saw " + value.str()
                                                                                        : "probe saw no marker";
    }
    // libgit2 copies the text, so the local string may end with this function.
    git_error_set_str(GIT_ERROR_NET, seen.c_str());
    return GIT_ERROR;
}

class ProbeTransport : public testing::Test {
protected:
    // Registration is process-wide: without the unregister in TearDown, the next test's SetUp
    // would fail on a duplicate scheme.
    void SetUp() override { ASSERT_EQ(git_transport_register("gcprobe", probe_factory, nullptr), 0); }
    void TearDown() override { git_transport_unregister("gcprobe"); }
};

TEST_F(ProbeTransport, TransportsSeeTheRepositoryConfigurationOnlyDuringTheCall) {
    RemoteRepos repos;
    git(repos.work, {"config", "probe.marker", "work-config"});
    git(repos.work, {"remote", "set-url", "origin", "gcprobe://example/repo.git"});

    auto fetched = git_client::fetch(repos.work.string(), std::nullopt);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().render(), "git fetch origin: probe saw work-config; class=Net (12)");

    auto pushed = git_client::push(repos.work.string(), std::nullopt);
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().render(), "git push origin main: probe saw work-config; class=Net (12)");

    // The context is gone once the call has returned.
    EXPECT_TRUE(std::holds_alternative<std::string>(git_client::current_network_config()));
}

// Through the worker thread this time.
TEST_F(ProbeTransport, PullStopsAtAFailedFetch) {
    RemoteRepos repos;
    const std::string before = test_support::git_line(repos.work, {"rev-parse", "main"});
    git(repos.work, {"config", "probe.marker", "pull-config"});
    git(repos.work, {"remote", "set-url", "origin", "gcprobe://example/repo.git"});
    EXPECT_EQ(run_remote(repos.work, git_client::RemoteKind::Pull),
              "git fetch origin: probe saw pull-config; class=Net (12)");
    // Fetch failed first, so the local branch must still be at the commit it had before the pull.
    EXPECT_EQ(test_support::git_line(repos.work, {"rev-parse", "main"}), before);
}

}  // namespace
}  // namespace remote_test
