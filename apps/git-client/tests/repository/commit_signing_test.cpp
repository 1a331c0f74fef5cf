// Signed commits made with real gpg and ssh-keygen and throw-away keys,
// verified with git.
#include <gtest/gtest.h>

#include <filesystem>

#include "repository/operations.hpp"
#include "support/git_sandbox.hpp"
#include "support/process.hpp"
// Also brings ScopedEnv.
#include "support/ssh_server.hpp"
#include "support/temp_dir.hpp"

using namespace git_client;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Throws instead of using a fatal assertion, because it returns a value and is also called from a
// constructor, and ASSERT macros work only in functions returning void.
ProcessResult must_run(const std::vector<std::string>& argv, const ProcessOptions& options = {}) {
    ProcessResult r = run_process(argv, options);
    if (r.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
    return r;
}

// A repository with one commit and a staged change, waiting to be committed.
struct StagedRepo {
    // Declared before work, whose initializer uses it. Keys and signer lists go directly into this
    // folder, beside the repository, so they never appear in git status.
    TempDir dir{"gc-sign"};
    fs::path work = dir / "work";
    std::string base;
    StagedRepo() {
        git_init(work);
        // Made before a test turns signing on, so the setup needs no key. Its id is the parent
        // expected of a good commit and the HEAD expected after a failed one.
        base = commit_file(work, "base.txt", "base\n", "base");
        write_file(work / "a.txt", "a\n");
        git(work, {"add", "a.txt"});
    }
    void config(const std::string& key, const std::string& value) { git(work, {"config", key, value}); }
    std::string head() { return git_line(work, {"rev-parse", "HEAD"}); }
};

// A gpg home of its own with an unprotected signing key; its agent is
// stopped when the test ends.
class GpgHome {
public:
    // GNUPGHOME is set before the body runs, so the key generated below lands in this home and not
    // in that of the user running the tests.
    GpgHome() : env_("GNUPGHOME", (dir_ / "g").string()) {
        fs::create_directories(dir_ / "g");
        // Owner access only, since gpg complains about a home folder that others can open.
        fs::permissions(dir_ / "g", fs::perms::owner_all);
        // Loopback mode with an empty passphrase keeps gpg from opening a prompt, which would hang
        // an unattended run. The key can only sign and does not expire.
        must_run({"gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
                  "Test Author <author@example.com>", "ed25519", "sign", "never"});
    }
    // Runs before the members are destroyed, so GNUPGHOME still names this home and gpgconf stops
    // the agent belonging to it. The exit status is ignored because a destructor must not throw.
    ~GpgHome() { run_process({"gpgconf", "--kill", "all"}); }

private:
    // Has to stay ahead of env_: members are built in this order and env_ takes its value from
    // this path. In reverse, the variable is restored before the folder goes.
    TempDir dir_{"gc-gpg"};
    ScopedEnv env_;
};

TEST(CommitSigning, GpgSignedCommitVerifiesWithGit) {
    // Comes before any commit is made, because gpg finds the key through the environment that this
    // object sets.
    GpgHome gpg;
    StagedRepo repo;
    repo.config("commit.gpgsign", "true");
    // The address picks the key by the user id given when it was generated.
    repo.config("user.signingkey", "author@example.com");
    const ShortIdResult made = commit_staged(repo.work.string(), "signed work\n");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(repo.head().substr(0, 7), *made);
    // The verifier's words arrive on stderr, which is why the text is looked for in err and not in
    // the normal output.
    const ProcessResult verified = git_result(repo.work, {"verify-commit", "-v", "HEAD"});
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_NE(verified.err.find("Good signature"), std::string::npos) << verified.err;
    // G stands for a good signature from a valid key. A key generated in this home is trusted by
    // it; an imported one could give U, for unknown validity.
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%G?"}), "G");
    EXPECT_EQ(git_line(repo.work, {"rev-parse", "HEAD^"}), repo.base);
    EXPECT_EQ(git(repo.work, {"log", "-1", "--format=%B"}), "signed work\n\n");
    // The branch moved with a reflog entry, as git commit leaves one.
    EXPECT_EQ(git_line(repo.work, {"reflog", "-1", "--format=%gs", "refs/heads/main"}), "commit: signed work");
    // HEAD keeps a reflog apart from the branch's, so moving the branch alone would leave this
    // entry missing.
    EXPECT_EQ(git_line(repo.work, {"reflog", "-1", "--format=%gs", "HEAD"}), "commit: signed work");
    EXPECT_EQ(git(repo.work, {"status", "--porcelain"}), "");
    // A badly formed signature header would make fsck print a complaint about the commit object.
    EXPECT_EQ(git(repo.work, {"fsck", "--no-progress"}), "");
}

TEST(CommitSigning, SshSignedCommitVerifiesWithGit) {
    StagedRepo repo;
    const fs::path key = repo.dir / "id_ed25519";
    must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "signer", "-f", key.string()});
    const std::string pub = read_file(repo.dir / "id_ed25519.pub");
    // Each line of this file pairs an identity with a public key. git looks up the signer here,
    // and ssh signatures cannot be verified without it.
    write_file(repo.dir / "allowed", "author@example.com " + pub);
    repo.config("commit.gpgsign", "true");
    repo.config("gpg.format", "ssh");
    repo.config("user.signingkey", key.string());
    repo.config("gpg.ssh.allowedSignersFile", (repo.dir / "allowed").string());

    const ShortIdResult made = commit_staged(repo.work.string(), "ssh signed");
    ASSERT_TRUE(made) << made.error().message;
    const ProcessResult verified = git_result(repo.work, {"verify-commit", "HEAD"});
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_NE(verified.err.find("Good \"git\" signature for author@example.com"), std::string::npos) << verified.err;
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%G?"}), "G");
    EXPECT_EQ(git_line(repo.work, {"reflog", "-1", "--format=%gs", "HEAD"}), "commit: ssh signed");
}

// Without user.signingkey, git asks gpg.ssh.defaultKeyCommand: its first line
// is the key, and the agent that holds it signs.
TEST(CommitSigning, SshKeyFromTheDefaultKeyCommandSignsThroughTheAgent) {
    StagedRepo repo;
    SshAgent agent;
    const SshKeyPair first = generate_ssh_key(repo.dir.path(), "first", "ed25519");
    const SshKeyPair second = generate_ssh_key(repo.dir.path(), "second", "ed25519");
    // The order counts: ssh-add -L, used below as the key command, has to list this key first.
    agent.add(first);
    agent.add(second);
    // Both the key command and the signing program find the agent through this variable. Declared
    // after the agent, it is restored before the agent goes away.
    ScopedEnv sock("SSH_AUTH_SOCK", agent.socket_path());
    // Lists the first key alone, so a commit signed with the second one would fail verification.
    write_file(repo.dir / "allowed", "author@example.com " + first.public_line + "\n");
    repo.config("commit.gpgsign", "true");
    repo.config("gpg.format", "ssh");
    repo.config("gpg.ssh.defaultKeyCommand", "ssh-add -L");
    repo.config("gpg.ssh.allowedSignersFile", (repo.dir / "allowed").string());

    const ShortIdResult made = commit_staged(repo.work.string(), "signed by the agent's first key");
    ASSERT_TRUE(made) << made.error().message;
    const ProcessResult verified = git_result(repo.work, {"verify-commit", "HEAD"});
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_NE(verified.err.find("Good \"git\" signature for author@example.com"), std::string::npos) << verified.err;

    // git signs the same way with the same configuration.
    write_file(repo.work / "b.txt", "b\n");
    git(repo.work, {"add", "b.txt"});
    // Run on the same configuration to show that the setup itself is one git can sign with, so a
    // failure above cannot be blamed on it.
    git(repo.work, {"commit", "-q", "-m", "by git"});
    EXPECT_EQ(git_result(repo.work, {"verify-commit", "HEAD"}).exit_code, 0);
}

// With no commit yet there is no parent to name and no old branch value to move from; the branch
// ref has to be created instead.
TEST(CommitSigning, SignedFirstCommitOfAnUnbornBranch) {
    TempDir dir{"gc-sign"};
    git_init(dir / "w");
    const fs::path key = dir / "k";
    must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()});
    git(dir / "w", {"config", "commit.gpgsign", "true"});
    git(dir / "w", {"config", "gpg.format", "ssh"});
    git(dir / "w", {"config", "user.signingkey", key.string()});
    write_file(dir / "w/a.txt", "a\n");
    git(dir / "w", {"add", "a.txt"});
    ASSERT_TRUE(commit_staged((dir / "w").string(), "root"));
    EXPECT_EQ(git_line(dir / "w", {"rev-list", "--count", "HEAD"}), "1");
    EXPECT_EQ(git_line(dir / "w", {"symbolic-ref", "HEAD"}), "refs/heads/main");
    // git words the first entry of a branch differently, with "(initial)", and the signed path has
    // to do the same.
    EXPECT_EQ(git_line(dir / "w", {"reflog", "-1", "--format=%gs", "main"}), "commit (initial): root");
    // The signature is stored inside the commit object, so reading the raw object shows it without
    // any list of allowed signers.
    EXPECT_NE(git(dir / "w", {"cat-file", "commit", "HEAD"}).find("-----BEGIN SSH SIGNATURE-----"), std::string::npos);
}

struct FailureCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
    std::string expected;  // part of the error message
};

class SigningFailures : public ::testing::TestWithParam<FailureCase> {};

// Whatever goes wrong, nothing unsigned is committed and the staged work stays.
TEST_P(SigningFailures, StopTheCommitWithTheProgramsWords) {
    const FailureCase& c = GetParam();
    // Starts from one unsigned commit and a staged a.txt, the two things that must be unchanged
    // after the failure.
    StagedRepo repo;
    repo.config("commit.gpgsign", "true");
    for (const auto& [key, value] : c.config) repo.config(key, value == "@dir" ? repo.dir.str() : value);
    // The text of this commit would show up in the reflog check at the end if anything had been
    // committed.
    const ShortIdResult made = commit_staged(repo.work.string(), "never unsigned");
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find(c.expected), std::string::npos) << made.error().message;
    // git itself refuses to read a configuration with an unknown format.
    git_result(repo.work, {"config", "--unset", "gpg.format"});
    // The unset above ignores its exit status, since rows that leave gpg.format alone have nothing
    // to unset and git config then exits non-zero.
    EXPECT_EQ(repo.head(), repo.base);
    EXPECT_EQ(git(repo.work, {"diff", "--cached", "--name-only"}), "a.txt\n");
    // The newest reflog entry is still that of the setup commit, so HEAD was not moved and then
    // moved back either.
    EXPECT_EQ(git_line(repo.work, {"reflog", "-1", "--format=%gs", "HEAD"}), "commit (initial): base");
}

// The programs false and echo cover two ways to go wrong: false exits non-zero, while echo exits
// with 0 but reports no signature. Both must stop the commit, so a zero exit status alone is not
// enough. The names are already valid test names and are used unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, SigningFailures,
    ::testing::Values(
        FailureCase{"missing_ssh_key",
                    {{"gpg.format", "ssh"}, {"user.signingkey", "/nonexistent/id_ed25519"}},
                    "ssh-keygen failed to sign the commit:\n"},
        FailureCase{"ssh_without_key", {{"gpg.format", "ssh"}}, "set user.signingkey to an ssh key"},
        FailureCase{"gpg_program_not_installed", {{"gpg.program", "/nonexistent/gpg"}}, "/nonexistent/gpg is not installed"},
        FailureCase{"gpg_program_refusing", {{"gpg.program", "false"}}, "false failed to sign the commit"},
        // A program that says nothing of a signature made is not trusted.
        FailureCase{"gpg_program_printing_without_signing", {{"gpg.program", "echo"}}, "echo failed to sign the commit"},
        FailureCase{"gpg_without_the_key", {{"user.signingkey", "nobody@example.com"}, {"gpg.program", "gpg"}},
                    "gpg failed to sign the commit"},
        FailureCase{"unknown_format", {{"gpg.format", "smoke"}}, "unknown gpg.format smoke"},
        FailureCase{"ssh_default_key_command_failing",
                    {{"gpg.format", "ssh"}, {"gpg.ssh.defaultKeyCommand", "false"}, {"user.signingkey", ""}},
                    "gpg.ssh.defaultKeyCommand (false) failed"},
        FailureCase{"ssh_default_key_command_without_key",
                    {{"gpg.format", "ssh"}, {"gpg.ssh.defaultKeyCommand", "echo no key here"}},
                    "gpg.ssh.defaultKeyCommand (echo no key here) succeeded but printed no key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommitSigning, GpgSignFalseCommitsUnsigned) {
    StagedRepo repo;
    repo.config("commit.gpgsign", "false");
    // A program that always fails, so any attempt to sign would make the commit fail. The N
    // checked below stands for no signature.
    repo.config("gpg.program", "false");
    ASSERT_TRUE(commit_staged(repo.work.string(), "plain"));
    EXPECT_EQ(git_line(repo.work, {"log", "-1", "--format=%G?"}), "N");
}

}  // namespace
