// The credential callback libgit2 gets for transports other than our own.
#include <git2/sys/credential.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_fixture.hpp"
#include "http_transport/credentials.hpp"
#include "repository/git_handles.hpp"
#include "transport/network_config.hpp"

namespace {

using namespace test_support;
using namespace http_test;
using git_client::CredentialAttempts;
using git_client::credential_callback;

// Lets unique_ptr release credentials through libgit2, which allocated them and knows how to free
// each kind.
struct CredentialFree {
    void operator()(git_credential* c) const { git_credential_free(c); }
};
using CredentialPtr = std::unique_ptr<git_credential, CredentialFree>;

// Calls credential_callback directly, without a connection. The repository names both a helper and
// a user name, and the helper answers with a different user, so a test can tell which source a
// credential came from.
class CallbackTest : public testing::Test {
protected:
    TempDir dir{"gc-callback"};
    git_client::GitPtr<git_repository> repo;
    git_client::GitPtr<git_config> config;

    void SetUp() override {
        git_init(dir / "repo");
        // The doubled backslashes leave \n for the shell's printf to expand, so the helper prints
        // two lines, username and password.
        write_script(dir / "helper.sh", "printf 'username=carol\\npassword=pw\\n'\n");
        git(dir / "repo", {"config", "credential.helper", (dir / "helper.sh").string()});
        git(dir / "repo", {"config", "credential.username", "configured"});
        ASSERT_EQ(git_repository_open(git_client::out_ptr(repo), (dir / "repo").c_str()), 0);
        ASSERT_EQ(git_repository_config(git_client::out_ptr(config), repo.get()), 0);
    }

    // Makes one callback round as libgit2 would, with `tried` as the payload that carries state
    // from call to call. `raw` starts as null, so a round that sets no credential frees the
    // previous one and leaves `out` empty.
    int call(CredentialPtr& out, const char* user, unsigned allowed, CredentialAttempts& tried) {
        git_credential* raw = nullptr;
        const int rc = credential_callback(&raw, "git://example.com/r.git", user, allowed, &tried);
        out.reset(raw);
        return rc;
    }
};

TEST_F(CallbackTest, EachKindIsOfferedOnceInOrder) {
    // `call` hands over no configuration, so the context made from it has to outlive the calls
    // below.
    git_client::NetworkConfigContext context(config.get());
    CredentialAttempts tried;
    // The same four kinds are allowed in every round, so only `tried` can make the answers differ.
    const unsigned all = GIT_CREDENTIAL_USERPASS_PLAINTEXT | GIT_CREDENTIAL_SSH_KEY | GIT_CREDENTIAL_USERNAME |
                         GIT_CREDENTIAL_DEFAULT;
    CredentialPtr cred;
    ASSERT_EQ(call(cred, "urluser", all, tried), 0);
    // The casts below are valid only for this kind of credential, hence ASSERT rather than EXPECT.
    ASSERT_EQ(cred->credtype, GIT_CREDENTIAL_USERPASS_PLAINTEXT);
    // A configured user name is never replaced by the helper's.
    EXPECT_STREQ(reinterpret_cast<git_credential_userpass_plaintext*>(cred.get())->username, "configured");
    EXPECT_STREQ(reinterpret_cast<git_credential_userpass_plaintext*>(cred.get())->password, "pw");

    ASSERT_EQ(call(cred, "urluser", all, tried), 0);
    EXPECT_EQ(cred->credtype, GIT_CREDENTIAL_SSH_KEY);

    ASSERT_EQ(call(cred, "urluser", all, tried), 0);
    ASSERT_EQ(cred->credtype, GIT_CREDENTIAL_USERNAME);
    // Here the name from the URL is used, although the password credential above carried the
    // configured one.
    EXPECT_STREQ(reinterpret_cast<git_credential_username*>(cred.get())->username, "urluser");

    ASSERT_EQ(call(cred, "urluser", all, tried), 0);
    EXPECT_EQ(cred->credtype, GIT_CREDENTIAL_DEFAULT);

    // The fifth round has no kind left to offer. It must fail, as offering a kind again could keep
    // libgit2 asking without end.
    EXPECT_LT(call(cred, "urluser", all, tried), 0);
    EXPECT_EQ(cred, nullptr);
    EXPECT_STREQ(git_error_last()->message, "authentication failed: configure a Git credential helper or SSH agent");
}

TEST_F(CallbackTest, UserNameFallsBackToConfiguration) {
    git_client::NetworkConfigContext context(config.get());
    CredentialAttempts tried;
    CredentialPtr cred;
    ASSERT_EQ(call(cred, nullptr, GIT_CREDENTIAL_USERNAME, tried), 0);
    EXPECT_STREQ(reinterpret_cast<git_credential_username*>(cred.get())->username, "configured");
    // SSH keys need a user name from the URL.
    CredentialAttempts fresh;
    // The new attempts object rules out an earlier try as the reason for the failure. The
    // configured name, enough for a plain user name request, does not stand in for the URL's here.
    EXPECT_LT(call(cred, nullptr, GIT_CREDENTIAL_SSH_KEY, fresh), 0);
}

}  // namespace
