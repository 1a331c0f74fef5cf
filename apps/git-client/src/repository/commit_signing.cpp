/*
 * Builds commits, has an external program sign their text when the configuration asks for it, and
 * moves HEAD to the result. create_head_commit drives the rest: commit_signing_setup turns the
 * configuration into a program and a key, sign_content runs that program, and move_head updates
 * the reference for signed commits and amends. The signature is made before the commit object is
 * written, so a failed signing leaves no new commit behind. The ssh path works through temporary
 * files, the gpg path through the program's input and output.
 */
#include "repository/commit_signing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "repository/bounded_command.hpp"
#include "repository/git_handles.hpp"
#include "repository/hooks.hpp"

namespace git_client {
namespace {

// 1 MiB, the limit handed to bounded_command::run for the signing programs and the default key
// command alike.
constexpr std::size_t kSignatureLimit = 1024 * 1024;

OperationError signing_error(std::string message) { return OperationError{std::move(message), std::nullopt}; }

std::optional<std::string> config_string(git_config* config, const char* name) {
    GitBuf value;
    if (git_config_get_string_buf(&value.buf, config, name) != 0 || !value.buf.ptr) return std::nullopt;
    return std::string(value.buf.ptr);
}

// Unlike config_string, this lets libgit2 expand a leading "~/" to the home directory, as a key
// file's path needs.
std::optional<std::string> config_path(git_config* config, const char* name) {
    GitBuf value;
    if (git_config_get_path(&value.buf, config, name) != 0 || !value.buf.ptr) return std::nullopt;
    return std::string(value.buf.ptr);
}

// A file in the temporary folder, removed (with its ".sig" companion) on every path.
class TempFile {
public:
    static std::optional<TempFile> with_content(const std::string& content) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/.git_client_signing_XXXXXX";
        // mkstemp fills in the X characters in place, so `pattern` holds the real path only after
        // this call. It creates a new file that other users cannot read.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return std::nullopt;
        // The object owns the file from here on, so the early returns below remove it through the
        // destructor. The descriptor is not owned and has to be closed by hand.
        TempFile file(pattern);
        std::size_t done = 0;
        // A write may accept fewer bytes than offered: if 4096 of 10000 go through, the next round
        // continues at offset 4096.
        while (done < content.size()) {
            const ssize_t w = ::write(fd, content.data() + done, content.size() - done);
            if (w <= 0) {
                ::close(fd);
                return std::nullopt;
            }
            done += std::size_t(w);
        }
        if (::close(fd) != 0) return std::nullopt;
        return file;
    }
    // The source path is cleared explicitly because a moved-from string has no guaranteed value.
    // If it kept the path, the source's destructor would delete the file while the new owner still
    // needs it.
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() {
        if (path_.empty()) return;
        ::unlink(path_.c_str());
        ::unlink((path_ + ".sig").c_str());
    }
    const std::string& path() const { return path_; }

private:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// The program's standard error without gpg's machine-readable status lines.
std::string program_words(const std::string& err) {
    std::istringstream lines(err);
    std::string line, words;
    while (std::getline(lines, line)) {
        // Status lines start with "[GNUPG:]" and are meant for programs; they and empty lines are
        // dropped, and the rest is joined without a final line feed.
        if (line.rfind("[GNUPG:]", 0) == 0 || line.empty()) continue;
        if (!words.empty()) words += '\n';
        words += line;
    }
    return words;
}

OperationError run_failure(const SigningSetup& setup, bounded_command::Failure kind) {
    switch (kind) {
        case bounded_command::Failure::NotInstalled:
            return signing_error("cannot sign the commit: " + setup.program + " is not installed");
        case bounded_command::Failure::TimedOut:
            return signing_error("cannot sign the commit: " + setup.program + " did not finish in time");
        default:
            return signing_error("cannot sign the commit: " + setup.program + " could not be run");
    }
}

OperationError refused(const SigningSetup& setup, const std::string& err) {
    const std::string words = program_words(err);
    return signing_error(setup.program + " failed to sign the commit" + (words.empty() ? "" : ":\n" + words));
}

Expected<std::string, OperationError> sign_with_gpg(const SigningSetup& setup, const std::string& content) {
    bounded_command::Options options;
    options.error_stream = bounded_command::ErrorStream::Capture;
    // The commit text goes in as the program's input. The short options ask for a detached,
    // armored signature, and the trailing "u" takes the key as the next argument. Status lines go
    // to descriptor 2, so standard error has to be captured for the check below.
    auto ran = bounded_command::run(setup.program, {"--status-fd=2", "-bsau", setup.key}, content, kSignatureLimit,
                                    std::chrono::steady_clock::now() + hook_time_limit(), options);
    if (!ran) return unexpected(run_failure(setup, ran.error().kind));
    // Like git, trust only gpg's own report that it made a signature.
    const bool created = ("\n" + ran->err).find("\n[GNUPG:] SIG_CREATED ") != std::string::npos;
    // The line feed put in front of the error text lets a status line at its very start match as
    // well. An exit status of 0 is not enough: without the SIG_CREATED report, or with empty
    // output, the signing counts as refused.
    if (ran->exit_status != 0 || !created || ran->out.empty()) return unexpected(refused(setup, ran->err));
    return std::move(ran->out);
}

// Tells a key written out in the configuration from the path of a key file. "key::ssh-ed25519
// AAAA" yields "ssh-ed25519 AAAA", a text starting with "ssh-" is taken whole, and for anything
// else the result is false and `literal` stays untouched.
bool literal_ssh_key(const std::string& key, std::string& literal) {
    if (key.rfind("key::", 0) == 0) {
        literal = key.substr(5);
        return true;
    }
    if (key.rfind("ssh-", 0) == 0) {
        literal = key;
        return true;
    }
    return false;
}

Expected<std::string, OperationError> sign_with_ssh(const SigningSetup& setup, const std::string& content) {
    auto buffer = TempFile::with_content(content);
    if (!buffer) return unexpected(signing_error("cannot sign the commit: no temporary file for the commit text"));
    // "-n git" sets the signature's namespace, which git also expects when it verifies. "-f" comes
    // last because the key file is appended next, on either branch below.
    std::vector<std::string> args{"-Y", "sign", "-n", "git", "-f"};
    std::string literal;
    const bool from_agent = literal_ssh_key(setup.key, literal);
    // A public key given in the configuration signs through the ssh agent.
    const std::optional<TempFile> key_file = from_agent ? TempFile::with_content(literal + "\n") : std::nullopt;
    if (from_agent) {
        if (!key_file) return unexpected(signing_error("cannot sign the commit: no temporary file for the key"));
        args.push_back(key_file->path());
        // With -U, ssh-keygen takes the file as a public key and looks for its private half in the
        // agent.
        args.push_back("-U");
    } else {
        args.push_back(setup.key);
    }
    // The file to sign comes last. Given a file, ssh-keygen writes the signature beside it under
    // the same name plus ".sig" and not to its output, which is why the result is read from there
    // below.
    args.push_back(buffer->path());
    bounded_command::Options options;
    options.error_stream = bounded_command::ErrorStream::Capture;
    auto ran = bounded_command::run(setup.program, args, {}, kSignatureLimit,
                                    std::chrono::steady_clock::now() + hook_time_limit(), options);
    if (!ran) return unexpected(run_failure(setup, ran.error().kind));
    if (ran->exit_status != 0) {
        // An ssh-keygen that does not know the option answers with its usage text, which would
        // tell the user little, so it is replaced by a clear message.
        if (ran->err.find("usage:") != std::string::npos)
            return unexpected(signing_error("cannot sign the commit: " + setup.program +
                                            " does not know -Y sign (OpenSSH 8.2 or newer is needed)"));
        return unexpected(refused(setup, ran->err + ran->out));
    }
    std::ifstream sig(buffer->path() + ".sig", std::ios::binary);
    std::string signature((std::istreambuf_iterator<char>(sig)), std::istreambuf_iterator<char>());
    // A file that could not be opened also reads as an empty string, so a missing signature and an
    // empty one are both refused here.
    if (signature.empty()) return unexpected(refused(setup, ran->err + ran->out));
    return signature;
}

// The key gpg.ssh.defaultKeyCommand names, as git takes it: the command is
// split at white space and run without a shell, and the first line it prints
// must be a literal key ("ssh-..." or "key::...").
Expected<std::string, OperationError> default_ssh_key(const std::string& command) {
    std::istringstream words(command);
    std::vector<std::string> argv;
    // Quotes have no meaning in this split: `tool "a b"` gives the three words `tool`, `"a` and
    // `b"`.
    for (std::string word; words >> word;) argv.push_back(word);
    if (argv.empty()) return unexpected(signing_error("cannot sign the commit: gpg.ssh.defaultKeyCommand is empty"));
    const std::string program = argv.front();
    argv.erase(argv.begin());
    bounded_command::Options options;
    options.error_stream = bounded_command::ErrorStream::Capture;
    // The deadline is computed afresh here, so the time this command takes is not deducted from
    // the signing run that follows.
    auto ran = bounded_command::run(program, argv, {}, kSignatureLimit,
                                    std::chrono::steady_clock::now() + hook_time_limit(), options);
    const std::string what = "cannot sign the commit: gpg.ssh.defaultKeyCommand (" + command + ")";
    if (!ran) {
        switch (ran.error().kind) {
            case bounded_command::Failure::NotInstalled: return unexpected(signing_error(what + " was not found"));
            case bounded_command::Failure::TimedOut: return unexpected(signing_error(what + " did not finish in time"));
            default: return unexpected(signing_error(what + " could not be run"));
        }
    }
    if (ran->exit_status != 0) {
        const std::string words_said = program_words(ran->err);
        return unexpected(signing_error(what + " failed" + (words_said.empty() ? "" : ":\n" + words_said)));
    }
    // Output without a line feed is taken whole, since find then returns npos and substr runs to
    // the end.
    std::string first = ran->out.substr(0, ran->out.find('\n'));
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ' || first.back() == '\t')) first.pop_back();
    std::string literal;
    if (!literal_ssh_key(first, literal))
        return unexpected(signing_error(what + " succeeded but printed no key"));
    // The line goes back with any "key::" prefix still on it; `literal` served only as the test.
    // sign_with_ssh strips the prefix when it uses the key.
    return first;
}

// Gives the first line that has text, for the reflog: "\n fix typo\nmore" yields "fix typo", and a
// message of blanks yields an empty string.
std::string summary_of(const std::string& message) {
    std::size_t start = message.find_first_not_of(" \t\n");
    if (start == std::string::npos) return {};
    const std::size_t end = message.find('\n', start);
    return message.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Points HEAD's branch (or a detached HEAD) at `id`, refusing when it moved
// away from the first parent (or the amended commit) meanwhile.
Expected<void, OperationError> move_head(git_repository* repo, const git_oid& id, std::size_t parent_count,
                                         const git_commit* parents[], const git_commit* replaced,
                                         const std::string& message) {
    GitPtr<git_reference> head;
    if (int rc = git_reference_lookup(out_ptr(head), repo, "HEAD"); rc < 0)
        return unexpected(git_failure("create commit", rc));
    // A symbolic HEAD leads to the branch it names, even one that does not exist yet; a detached
    // HEAD is itself the reference to move.
    const std::string target = git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC
                                   ? std::string(git_reference_symbolic_target(head.get()))
                                   : std::string("HEAD");
    // `replaced` is tested first, so an amend is logged as such whatever its number of parents.
    const char* kind = replaced           ? "commit (amend): "
                       : parent_count == 0 ? "commit (initial): "
                       : parent_count > 1  ? "commit (merge): "
                                           : "commit: ";
    const std::string log = kind + summary_of(message);
    GitPtr<git_reference> moved;
    // The matching variants overwrite the reference only if it still holds the expected id: the
    // amended commit, or else the first parent. With no parent there is no id to expect, so the
    // plain create runs without force and fails if the reference has appeared meanwhile.
    const int rc = replaced ? git_reference_create_matching(out_ptr(moved), repo, target.c_str(), &id, 1,
                                                            git_commit_id(replaced), log.c_str())
                   : parent_count == 0
                       ? git_reference_create(out_ptr(moved), repo, target.c_str(), &id, 0, log.c_str())
                       : git_reference_create_matching(out_ptr(moved), repo, target.c_str(), &id, 1,
                                                       git_commit_id(parents[0]), log.c_str());
    if (rc < 0) return unexpected(git_failure("create commit", rc));
    return {};
}

}  // namespace

Expected<std::optional<SigningSetup>, OperationError> commit_signing_setup(git_repository* repo,
                                                                           const git_signature* committer) {
    GitPtr<git_config> config;
    // A snapshot keeps the values consistent with each other while several keys are read, even if
    // the configuration changes in between.
    if (int rc = git_repository_config_snapshot(out_ptr(config), repo); rc < 0)
        return unexpected(git_failure("read the repository configuration", rc));
    int sign = 0;
    // A missing setting means no signing, but one that cannot be read as a boolean is an error, so
    // a typing mistake does not quietly produce unsigned commits.
    if (int rc = git_config_get_bool(&sign, config.get(), "commit.gpgsign"); rc == GIT_ENOTFOUND) {
        return std::optional<SigningSetup>{};
    } else if (rc < 0) {
        return unexpected(git_failure("commit.gpgsign is not a boolean", rc));
    }
    if (!sign) return std::optional<SigningSetup>{};

    SigningSetup setup;
    const std::string format = config_string(config.get(), "gpg.format").value_or("openpgp");
    if (format == "openpgp") {
        setup.format = SigningSetup::Format::OpenPgp;
        // The specific key wins over the general gpg.program, and plain "gpg" is the last resort.
        setup.program = config_string(config.get(), "gpg.openpgp.program")
                            .value_or(config_string(config.get(), "gpg.program").value_or("gpg"));
    } else if (format == "x509") {
        setup.format = SigningSetup::Format::X509;
        setup.program = config_string(config.get(), "gpg.x509.program").value_or("gpgsm");
    } else if (format == "ssh") {
        setup.format = SigningSetup::Format::Ssh;
        setup.program = config_string(config.get(), "gpg.ssh.program").value_or("ssh-keygen");
    } else {
        return unexpected(signing_error("cannot sign the commit: unknown gpg.format " + format));
    }

    if (setup.format == SigningSetup::Format::Ssh) {
        auto raw = config_string(config.get(), "user.signingkey");
        std::string literal;
        if (!raw || raw->empty()) {
            // Like git: without a configured key, ask the default key command (an agent's first key, say).
            const auto command = config_string(config.get(), "gpg.ssh.defaultKeyCommand");
            if (!command || command->empty())
                return unexpected(signing_error(
                    "cannot sign the commit: set user.signingkey to an ssh key (or gpg.ssh.defaultKeyCommand)"));
            auto key = default_ssh_key(*command);
            if (!key) return unexpected(std::move(key.error()));
            raw = std::move(*key);
        }
        // A literal key is stored as written, prefix included, since sign_with_ssh tests it again
        // to choose between agent and file. Otherwise the setting is read once more as a path,
        // falling back to the raw text. A key from the default command has already passed the
        // literal test and so never reaches the path lookup.
        setup.key = literal_ssh_key(*raw, literal) ? *raw : config_path(config.get(), "user.signingkey").value_or(*raw);
    } else if (auto key = config_string(config.get(), "user.signingkey"); key && !key->empty()) {
        setup.key = *key;
    } else {
        // Like git: the committer's identity names the key.
        setup.key = std::string(committer->name) + " <" + committer->email + ">";
    }
    return std::optional<SigningSetup>{std::move(setup)};
}

Expected<std::string, OperationError> sign_content(const SigningSetup& setup, const std::string& content) {
    // OpenPgp and X509 share one path: gpgsm is called with the same arguments as gpg, and just
    // the program name differs.
    if (setup.format == SigningSetup::Format::Ssh) return sign_with_ssh(setup, content);
    return sign_with_gpg(setup, content);
}

// Takes one of three routes. A plain commit leaves the reference to libgit2, an unsigned amend
// writes the object and then calls move_head, and a signed commit is built as text, signed,
// written and then moved to. The id is returned only after the reference has been updated.
Expected<git_oid, OperationError> create_head_commit(git_repository* repo, const git_signature* author,
                                                     const git_signature* committer, const std::string& message,
                                                     const git_tree* tree, std::size_t parent_count,
                                                     const git_commit* parents[], const git_commit* replaced) {
    auto signing = commit_signing_setup(repo, committer);
    if (!signing) return unexpected(std::move(signing.error()));
    git_oid id;
    // Given "HEAD", libgit2 writes the object and updates the reference in one call, and it fails
    // if the first parent is not the current tip.
    if (!*signing && !replaced) {
        if (int rc = git_commit_create(&id, repo, "HEAD", author, committer, nullptr, message.c_str(), tree,
                                       parent_count, parents);
            rc < 0)
            return unexpected(git_failure("create commit", rc));
        return id;
    }
    if (!*signing) {
        // An amend's first parent is not HEAD, so the reference moves separately.
        if (int rc = git_commit_create(&id, repo, nullptr, author, committer, nullptr, message.c_str(), tree,
                                       parent_count, parents);
            rc < 0)
            return unexpected(git_failure("create commit", rc));
        if (auto moved = move_head(repo, id, parent_count, parents, replaced, message); !moved)
            return unexpected(std::move(moved.error()));
        return id;
    }
    GitBuf content;
    if (int rc = git_commit_create_buffer(&content.buf, repo, author, committer, nullptr, message.c_str(), tree,
                                          parent_count, parents);
        rc < 0)
        return unexpected(git_failure("create commit", rc));
    // The signature covers exactly these bytes, so the same buffer must go unchanged into
    // git_commit_create_with_signature below.
    auto signature = sign_content(**signing, std::string(content.buf.ptr, content.buf.size));
    if (!signature) return unexpected(std::move(signature.error()));
    // libgit2 ends the header line itself; a final newline would add an empty continuation line.
    while (!signature->empty() && signature->back() == '\n') signature->pop_back();
    // The null field name selects the default header, "gpgsig". This call writes the object
    // without touching a reference.
    if (int rc = git_commit_create_with_signature(&id, repo, content.buf.ptr, signature->c_str(), nullptr); rc < 0)
        return unexpected(git_failure("create commit", rc));
    // If HEAD has moved meanwhile, the error is returned with the branch unchanged, and the signed
    // object stays in the database without a reference to it.
    if (auto moved = move_head(repo, id, parent_count, parents, replaced, message); !moved)
        return unexpected(std::move(moved.error()));
    return id;
}

}  // namespace git_client
