// Server answers that a real backend does not give, from a scripted server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "http_fixture.hpp"
#include "http_transport/http_limits.hpp"

namespace {

using namespace test_support;
using namespace http_test;
using testing::HasSubstr;

// The four hex digits count themselves as well as the payload: "# service=git-upload-pack\n" has
// 26 bytes, so its prefix is 001e, which is 30. The buffer holds four digits and the terminator,
// so a payload may have at most 65531 bytes.
std::string pkt_line(const std::string& payload) {
    char len[5];
    std::snprintf(len, sizeof len, "%04zx", payload.size() + 4);
    return len + payload;
}

struct ScriptCase {
    const char* name;
    CannedResponse listing;  // answer to every GET
    const char* expected_error;
};

const std::string kAdvertisement = "application/x-git-upload-pack-advertisement";

class ScriptedTest : public testing::TestWithParam<ScriptCase> {
protected:
    TempDir dir{"gc-http-script"};
    // Built from dir, so it must stay declared after it.
    fs::path client = dir / "client";
};

TEST_P(ScriptedTest, FetchFailsWithTheExactMessage) {
    const ScriptCase& c = GetParam();
    // The same answer goes to each request, whatever it asks for. In the 401 cases the retry with
    // credentials is therefore refused too.
    HttpServer server(scripted([&](const SeenRequest&) { return c.listing; }));
    make_client(client, server.url("repo.git"));
    // A working helper is configured in every case, so an authentication failure comes from the
    // server's answer and not from missing credentials.
    write_script(dir / "helper.sh", "printf 'username=u\\npassword=p\\n'\n");
    git(client, {"config", "credential.helper", (dir / "helper.sh").string()});

    const auto error = fetch(client);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr(c.expected_error));
}

const CannedResponse k401(const std::string& challenge) {
    return CannedResponse{401, {{"WWW-Authenticate", challenge}}, "", false, 0};
}

// Commas separate challenges, but not inside quotes. The realm "ACME, Inc" must not break a Basic
// challenge, and the text "Basic b" inside a Bearer realm must not be taken for an offer of Basic.
// Where Basic is offered, the credentials are sent and rejected; otherwise the missing offer is
// reported. The redirect surfaces as status 302 instead of being followed, and a 200 answer still
// fails without the expected content type.
INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptedTest,
    testing::Values(
        ScriptCase{"TwoUnauthorized", k401("Basic realm=\"git\""),
                   "authentication failed: Git server rejected the supplied credentials"},
        ScriptCase{"BearerOnly", k401("Bearer realm=\"api\""),
                   "Git server did not offer supported HTTP Basic authentication"},
        ScriptCase{"NegotiateAndBearer", k401("Negotiate, Bearer error=\"x\""),
                   "Git server did not offer supported HTTP Basic authentication"},
        ScriptCase{"QuotedCommaInBasicRealm", k401("Basic realm=\"ACME, Inc\", charset=\"UTF-8\""),
                   "authentication failed: Git server rejected the supplied credentials"},
        ScriptCase{"QuotedCommaHidesBasicInsideBearer", k401("Bearer realm=\"a, Basic b\""),
                   "Git server did not offer supported HTTP Basic authentication"},
        ScriptCase{"Redirect", CannedResponse{302, {{"Location", "http://127.0.0.1:1/elsewhere"}}, "", false, 0},
                   "Git HTTP server returned status 302"},
        ScriptCase{"NotFound", CannedResponse{404, {}, "", false, 0}, "Git HTTP server returned status 404"},
        ScriptCase{"LoginPage", CannedResponse{200, {{"Content-Type", "text/html"}}, "<html></html>", false, 0},
                   "Git server did not return the expected smart HTTP content type"},
        ScriptCase{"MissingContentType", CannedResponse{200, {}, "", false, 0},
                   "Git server did not return the expected smart HTTP content type"}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// A real advertisement from `git upload-pack`, served with a charset parameter.
TEST(ScriptedServer, AdvertisementWithCharsetIsAccepted) {
    TempDir dir("gc-http-script");
    make_served_repo(dir.path(), "repo.git");
    const std::string refs = git(dir / "repo.git", {"upload-pack", "--stateless-rpc", "--advertise-refs", "."});
    // With these options upload-pack prints only the reference list. The service line and the
    // flush packet 0000 that precede it in smart HTTP are added by hand.
    const std::string body = pkt_line("# service=git-upload-pack\n") + "0000" + refs;
    HttpServer server(scripted([&](const SeenRequest& r) {
        if (r.method == "GET")
            return CannedResponse{200, {{"Content-Type", kAdvertisement + "; charset=utf-8"}}, body, false, 0};
        return CannedResponse{404, {}, "", false, 0};
    }));
    make_client(dir / "client", server.url("repo.git"));
    const auto error = fetch(dir / "client");
    ASSERT_TRUE(error);
    // The listing was taken; the negotiation POST is what failed.
    EXPECT_THAT(*error, HasSubstr("Git HTTP server returned status 404"));
    const auto requests = server.requests();
    // One GET for the listing and one POST for the negotiation. The assertion also guards the
    // index used below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/repo.git/git-upload-pack");
    EXPECT_EQ(requests[1].headers.at("accept"), "application/x-git-upload-pack-result");
}

TEST(ScriptedServer, StalledResponseTimesOutTheRequest) {
    TempDir dir("gc-http-script");
    HttpServer server(scripted([](const SeenRequest&) { return CannedResponse{200, {}, "", true, 0}; }));
    make_client(dir / "client", server.url("repo.git"));
    git_client::HttpLimits limits;
    // Short enough to end the test quickly, as the server does not complete its answer.
    limits.request = std::chrono::milliseconds(800);
    // Has to be a named object that lives until fetch returns; a temporary would be destroyed at
    // the end of this statement.
    git_client::ScopedHttpLimits scoped(limits);
    const auto error = fetch(dir / "client");
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("Git HTTP request timed out"));
}

TEST(ScriptedServer, SpentOperationBudgetStopsBeforeTheNextRequest) {
    TempDir dir("gc-http-script");
    HttpServer server(scripted([](const SeenRequest&) { return CannedResponse{404, {}, "", false, 0}; }));
    make_client(dir / "client", server.url("repo.git"));
    git_client::HttpLimits limits;
    // Nothing is left even for the first request. Had one been sent, the error would be status 404
    // and the server would have recorded it.
    limits.operation = std::chrono::milliseconds(0);
    git_client::ScopedHttpLimits scoped(limits);
    const auto error = fetch(dir / "client");
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("Git HTTP operation timed out"));
    EXPECT_TRUE(server.requests().empty());
}

// Resident memory of this process, from /proc.
std::uint64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    // The first two fields of statm are total and resident size, both counted in pages. If the
    // file cannot be read, both stay zero and so does the result.
    statm >> pages >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(ScriptedServer, EndlessAdvertisementStopsAtItsCap) {
    TempDir dir("gc-http-script");
    // Forty hex digits have the form of a SHA-1 object id. No such object is needed, since the
    // fetch stops while still reading the listing.
    const std::string id(40, 'a');
    // A valid advertisement that never reaches its flush packet: 64-byte ref lines.
    std::string first = id + " refs/heads/main" + std::string(1, '\0') + "side-band-64k\n";
    char header[5];
    std::snprintf(header, sizeof header, "%04zx", first.size() + 4);
    // The service packet and its flush come first, then the first reference with its capabilities
    // after a NUL. std::string keeps that NUL and everything behind it.
    const std::string body = std::string("001e# service=git-upload-pack\n0000") + header + first;
    // 4 length digits, 40 id digits, 19 characters for the space and the name, and a newline make
    // 64 bytes, which is 0040 in hex. The 64 MiB cap is thus reached after about 1,048,576 lines.
    const std::string ref_line = "0040" + id + " refs/heads/abcdefg\n";
    // The filler size is 8 GiB, 128 times the cap, so the cap is met long before the body could
    // end.
    auto options = scripted([&](const SeenRequest&) {
        return CannedResponse{200, {{"Content-Type", kAdvertisement}}, body, false, std::uint64_t(8) << 30};
    });
    options.filler_unit = ref_line;
    HttpServer server(options);
    make_client(dir / "client", server.url("repo.git"));
    const auto before = resident_bytes();
    const auto error = fetch(dir / "client");  // the production limits
    const auto grown = resident_bytes() - std::min(resident_bytes(), before);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("Git reference advertisement exceeds 64 MiB"));
    // 64 MiB of wire bytes held by libgit2 as a million references.
    RecordProperty("resident growth", std::to_string(grown));
    // 768 MiB is twelve times the capped wire size, or roughly 768 bytes for each 64-byte line.
    EXPECT_LT(grown, std::uint64_t(768) << 20) << "grew by " << grown;
}

TEST(ScriptedServer, OversizedResponseIsCutOff) {
    TempDir dir("gc-http-script");
    HttpServer server(scripted([](const SeenRequest&) {
        return CannedResponse{200, {{"Content-Type", kAdvertisement}}, "", false, 10'000'000};
    }));
    make_client(dir / "client", server.url("repo.git"));
    git_client::HttpLimits limits;
    // The body of 10,000,000 bytes is far above this limit. The message names 2 GiB even though
    // the limit is lowered here, so the assertion matches that fixed text.
    limits.max_download = 1000;  // below what one read takes, before any parsing
    git_client::ScopedHttpLimits scoped(limits);
    const auto error = fetch(dir / "client");
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("Git HTTP response exceeds 2 GiB"));
}

}  // namespace
