// known_hosts decisions over real keys made by ssh-keygen (hashed entries
// too), and the file-level failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ssh_transport/host_key_trust.hpp"
#include "support/process.hpp"
#include "support/ssh_server.hpp"
#include "support/temp_dir.hpp"

using namespace test_support;
using git_client::check_host_key;
using git_client::check_host_key_text;
using git_client::parse_public_key_base64;

namespace {

// The tests compare these messages in full, so a change of wording in the checker must be repeated
// here.
const char kUnknown[] = "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";
const char kRevoked[] = "SSH host key is explicitly revoked";
// Stands alone when a revoked line lacks fields, and is followed by ": " and a cause when its key
// cannot be parsed.
const char kMalformed[] = "malformed revoked SSH host key";

// The keys are made once for the suite, as each needs a run of ssh-keygen, and the tests just read
// them. They are static because the suite's setup runs before a fixture object exists.
class HostKeyTrustTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Comes first because the key files are written into it, and is deleted last in the
        // teardown.
        dir_ = new TempDir("gc-hostkeys");
        server_ = new SshKeyPair(generate_ssh_key(dir_->path(), "server", "ed25519"));
        // Same algorithm as the server key, so listing it for the host means a changed key. The
        // ecdsa key below differs in algorithm and leads to "unknown" instead.
        other_ = new SshKeyPair(generate_ssh_key(dir_->path(), "other", "ed25519"));
        ecdsa_ = new SshKeyPair(generate_ssh_key(dir_->path(), "ecdsa", "ecdsa"));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete other_;
        delete ecdsa_;
        delete dir_;
    }

    // "HOSTS TYPE BASE64" for a key.
    static std::string line(const std::string& hosts, const SshKeyPair& key) {
        return hosts + " " + key.type() + " " + key.base64();
    }

    // Hashes a plain known_hosts line with ssh-keygen -H.
    static std::string hashed(const std::string& plain) {
        const auto file = dir_->path() / "to_hash";
        write_file(file, plain + "\n");
        // ssh-keygen rewrites the file in place, so the hashed text is read back from the same
        // path.
        const auto result = run_process({"ssh-keygen", "-q", "-H", "-f", file.string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::string text = read_file(file);
        // `-H` leaves the unhashed original beside the file under this name; removing it lets the
        // next call reuse the path from a clean start.
        std::filesystem::remove(file.string() + ".old");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // Returned without its line end, like the result of line(), so that callers can join the
        // two kinds in the same way.
        return text;
    }

    // The server key is the one presented in every call, so the text, host and port alone decide
    // the answer. Success becomes "trusted", which lets a table row state either outcome as one
    // string.
    std::string check(const std::string& text, const std::string& host, int port) {
        auto key = parse_public_key_base64(server_->base64());
        EXPECT_TRUE(key.has_value());
        auto result = check_host_key_text(text, host, static_cast<std::uint16_t>(port), key->get());
        return result ? "trusted" : result.error();
    }

    static TempDir* dir_;
    static SshKeyPair* server_;
    static SshKeyPair* other_;
    static SshKeyPair* ecdsa_;
};
TempDir* HostKeyTrustTest::dir_ = nullptr;
SshKeyPair* HostKeyTrustTest::server_ = nullptr;
SshKeyPair* HostKeyTrustTest::other_ = nullptr;
SshKeyPair* HostKeyTrustTest::ecdsa_ = nullptr;

TEST_F(HostKeyTrustTest, Decisions) {
    const SshKeyPair& s = *server_;
    const SshKeyPair& o = *other_;
    // The `*` entry refuses the server key for "h", although a plain line with `*` covers no host
    // here. In the rows that use it, it stands ahead of a line listing the same key and must win.
    const std::string revoked_server = "@revoked * " + s.type() + " " + s.base64();
    struct Case {
        std::string name;
        std::string text;
        int port;
        std::string expected;
    } cases[] = {
        {"plain host on port 22", line("h", s), 22, "trusted"},
        {"plain host does not cover another port", line("h", s), 2222, kUnknown},
        {"bracketed label for another port", line("[h]:2222", s), 2222, "trusted"},
        {"bracketed label does not cover port 22", line("[h]:22", s), 22, kUnknown},
        {"one of several hosts", line("a,h,b", s), 22, "trusted"},
        {"no wildcards", line("*", s), 22, kUnknown},
        {"other host only", line("g", s), 22, kUnknown},
        {"changed key", "\n" + line("h", o), 22, "Key changed, line 2"},
        {"changed key counts comment lines", "# note\n" + line("h", o), 22, "Key changed, line 2"},
        {"other algorithm neither trusts nor refuses", line("h", *ecdsa_), 22, kUnknown},
        {"any matching line with the key trusts", line("h", o) + "\n" + line("h", s), 22, "trusted"},
        {"revoked beats a listed key", revoked_server + "\n" + line("h", s), 22, kRevoked},
        {"revoked for every host", revoked_server + "\n" + line("x", s), 22, kRevoked},
        {"revocation understands tabs", "@revoked\t*\t" + s.type() + "\t" + s.base64() + "\n", 22, kRevoked},
        {"another revoked key does not matter", "@revoked * " + o.type() + " " + o.base64() + "\n" + line("h", s), 22, "trusted"},
        {"revoked line with three fields", "@revoked * " + s.type() + "\n" + line("h", s), 22, kMalformed},
        {"known-host pass does not split at tabs", "h\t" + s.type() + "\t" + s.base64(), 22, kUnknown},
        {"comment line is skipped", "# " + line("h", o), 22, kUnknown},
        {"CRLF line ends", line("h", s) + "\r\n", 22, "trusted"},
        {"hashed entry", hashed(line("h", s)), 22, "trusted"},
        {"hashed bracketed entry", hashed(line("[h]:2222", s)), 2222, "trusted"},
        {"hashed entry of another host", hashed(line("g", s)), 22, kUnknown},
        {"empty file", "", 22, kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is "h" in each row, so a row for another host or port varies the text or the
        // port instead.
        EXPECT_EQ(check(c.text, "h", c.port), c.expected);
    }
}

TEST_F(HostKeyTrustTest, UnparsableKeysFail) {
    // A good line for the same host follows, yet the check must fail: a revocation that cannot be
    // read is not skipped in favour of a later match.
    const std::string bad_revoked = check("@revoked * ssh-ed25519 AAAA!!\n" + line("h", *server_), "h", 22);
    // rfind from position 0 tests for a prefix, which leaves the parser's own wording after the
    // colon open.
    EXPECT_EQ(bad_revoked.rfind(std::string(kMalformed) + ": ", 0), 0u) << bad_revoked;
    // A matching line whose key cannot be read fails; a non-matching one is ignored.
    EXPECT_NE(check("h ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA\n" + line("h", *server_), "h", 22), "trusted");
    EXPECT_EQ(check("g ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA\n" + line("h", *server_), "h", 22), "trusted");
}

TEST_F(HostKeyTrustTest, FileProblems) {
    // Owns the parsed key. The calls below borrow it through get(), so it has to live until the
    // end of the test.
    auto key = parse_public_key_base64(server_->base64());
    ASSERT_TRUE(key.has_value());
    TempDir dir("gc-kh");
    const std::string prefix = "cannot read ~/.ssh/known_hosts; trust the server explicitly first: ";

    auto missing = check_host_key((dir / "known_hosts").string(), "h", 22, key->get());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), prefix + "No such file or directory");

    // The byte 0xE9 followed by a space is not valid UTF-8, so the file is refused as unreadable
    // even though the rest of the line is well formed.
    write_file(dir / "latin1", "h\xe9 " + server_->type() + " " + server_->base64() + "\n");
    auto not_utf8 = check_host_key((dir / "latin1").string(), "h", 22, key->get());
    ASSERT_FALSE(not_utf8.has_value());
    EXPECT_EQ(not_utf8.error().rfind(prefix, 0), 0u);

    // A FIFO nobody writes to would hold a blocking open; a device never ends.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Each of these must return an error at once, with the cause after the common prefix. If the
    // file type were not checked, the first could block and the second could be read without end.
    struct Case {
        std::string path;
        std::string cause;
    } refused[] = {{(dir / "fifo").string(), "not a regular file"},
                   {"/dev/zero", "not a regular file"},
                   {dir.str(), "not a regular file"},
                   {(dir / "huge").string(), "larger than 16 MiB"}};
    // (16 << 20) + 1 is 16,777,217 bytes, the smallest size over the limit. The text is one long
    // comment line, so without the size check the answer would be an unknown key.
    write_file(dir / "huge", std::string((16u << 20) + 1, '#'));
    for (const auto& c : refused) {
        auto result = check_host_key(c.path, "h", 22, key->get());
        ASSERT_FALSE(result.has_value()) << c.path;
        EXPECT_EQ(result.error(), prefix + c.cause) << c.path;
    }

    write_file(dir / "good", line("h", *server_) + "\n");
    // Kept to show that neither the accepted host "h" nor the unknown host "g" changes the file;
    // in particular, "g" is not added.
    const auto before = read_file(dir / "good");
    EXPECT_TRUE(check_host_key((dir / "good").string(), "h", 22, key->get()).has_value());
    EXPECT_FALSE(check_host_key((dir / "good").string(), "g", 22, key->get()).has_value());
    EXPECT_EQ(read_file(dir / "good"), before);  // never written
}

}  // namespace
