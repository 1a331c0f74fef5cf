// HTTP client configuration: certificate verification and the CA bundle
// rules; WWW-Authenticate challenge parsing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "http_fixture.hpp"
#include "http_transport/http_challenge.hpp"
#include "http_transport/http_client.hpp"
#include "repository/git_handles.hpp"

namespace {

using namespace test_support;
using namespace http_test;
using git_client::GitPtr;
using git_client::out_ptr;

// Every test starts from a fresh repository and a new test CA. Settings are written with the git
// command, as a user would, and build_error then reads them back through libgit2.
class ClientConfigTest : public testing::Test {
protected:
    // Must stay the first member: repo and ca are initialised from it in declaration order.
    TempDir dir{"gc-client-config"};
    fs::path repo = dir / "repo";
    TestCa ca = make_test_ca(dir / "ca");

    void SetUp() override { git_init(repo); }

    // Opens the repository and takes a new config snapshot on each call, so it sees whatever git
    // config wrote since the last one. nullopt means the client was built.
    std::optional<std::string> build_error() {
        GitPtr<git_repository> r;
        EXPECT_EQ(git_repository_open(out_ptr(r), repo.c_str()), 0);
        GitPtr<git_config> config;
        EXPECT_EQ(git_repository_config_snapshot(out_ptr(config), r.get()), 0);
        auto client = git_client::build_http_client(config.get());
        if (client) return std::nullopt;
        return client.error();
    }

    // The CA certificate followed by comment text up to `size` bytes.
    fs::path bundle_of_size(std::size_t size) {
        std::string pem = read_file(ca.ca_cert);
        // `size` must be at least the length of the PEM text, as the unsigned subtraction would
        // wrap otherwise. The padding comes after the END line, so the certificate still parses
        // and only the file size changes.
        pem += std::string(size - pem.size(), '#');
        const fs::path path = dir / ("bundle-" + std::to_string(size) + ".pem");
        write_file(path, pem);
        return path;
    }
};

TEST_F(ClientConfigTest, BundleRules) {
    fs::create_directories(dir / "a-directory");
    // A FIFO nobody writes to would hold a blocking open forever.
    ASSERT_EQ(::mkfifo((dir / "a-fifo").c_str(), 0600), 0);
    write_file(dir / "no-certs.pem", "just some text\n");
    // Has the BEGIN and END markers around a body that does not decode, which gives a different
    // error from no-certs.pem, where there is no marker at all.
    write_file(dir / "broken.pem", "-----BEGIN CERTIFICATE-----\nnot base64 !!\n-----END CERTIFICATE-----\n");
    struct Case {
        std::string path;
        std::optional<std::string> error;
    };
    // The limit is inclusive: 4 MiB is 4 * 1024 * 1024 = 4194304 bytes, which is accepted, and one
    // byte more is refused.
    const Case cases[] = {
        {ca.ca_cert.string(), std::nullopt},
        {bundle_of_size(4194304).string(), std::nullopt},
        {bundle_of_size(4194305).string(), "Git HTTPS CA bundle exceeds 4 MiB"},
        {(dir / "a-directory").string(), "Git HTTPS CA bundle must be a regular file"},
        {(dir / "a-fifo").string(), "Git HTTPS CA bundle must be a regular file"},
        {"/dev/zero", "Git HTTPS CA bundle must be a regular file"},
        {(dir / "missing.pem").string(), "could not open Git HTTPS CA bundle"},
        {(dir / "no-certs.pem").string(), "Git HTTPS CA bundle contains no certificates"},
        {(dir / "broken.pem").string(), "invalid Git HTTPS CA bundle"},
    };
    // Each round overwrites the same http.sslCAInfo key, so no case depends on the one before it.
    for (const auto& c : cases) {
        git(repo, {"config", "http.sslCAInfo", c.path});
        EXPECT_EQ(build_error(), c.error) << c.path;
    }
}

TEST_F(ClientConfigTest, VerificationCannotBeSwitchedOff) {
    EXPECT_EQ(build_error(), std::nullopt);
    git(repo, {"config", "http.sslVerify", "true"});
    EXPECT_EQ(build_error(), std::nullopt);
    // The setting has to end in an error. Building a client that quietly goes on verifying would
    // fail this test too.
    git(repo, {"config", "http.sslVerify", "false"});
    EXPECT_EQ(build_error(), "disabling Git HTTPS certificate verification is not supported");
}

TEST_F(ClientConfigTest, BundleReachedThroughASymlinkIsRead) {
    // The regular-file rule looks at what the link points to, not at the link itself.
    fs::create_symlink(ca.ca_cert, dir / "link.pem");
    git(repo, {"config", "http.sslCAInfo", (dir / "link.pem").string()});
    EXPECT_EQ(build_error(), std::nullopt);
}

TEST(Challenges, SchemesSplitOutsideQuotes) {
    using git_client::challenge_schemes;
    using V = std::vector<std::string>;
    EXPECT_EQ(challenge_schemes("Basic realm=\"git\""), V{"Basic"});
    // The comma inside the quotes does not start a new challenge; a plain split at commas would
    // report Basic as a second scheme.
    EXPECT_EQ(challenge_schemes("Bearer realm=\"a, Basic b\""), V{"Bearer"});
    // The escaped quote keeps the realm open, so the comma after it is still inside the value and
    // y is no scheme. The extra parentheses keep the macro from splitting its arguments at the
    // comma in the braces.
    EXPECT_EQ(challenge_schemes("Negotiate, Basic realm=\"x\\\", y\""), (V{"Negotiate", "Basic"}));
    // Empty list elements are skipped, and the scheme keeps the case it was sent in.
    EXPECT_EQ(challenge_schemes("  ,, basic"), V{"basic"});
    EXPECT_EQ(challenge_schemes(""), V{});
    // Scheme names match without regard to case, but only as a whole: the next two checks refuse
    // Basic inside a quoted realm and Basicx, which merely begins with it.
    EXPECT_TRUE(git_client::offers_basic_auth({"Bearer x", "BASIC realm=y"}));
    EXPECT_FALSE(git_client::offers_basic_auth({"Bearer realm=\"Basic\"", "Digest realm=\"basic, x\""}));
    EXPECT_FALSE(git_client::offers_basic_auth({"Basicx realm=y"}));
}

}  // namespace
