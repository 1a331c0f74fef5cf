#pragma once
// Signs commits as git does when commit.gpgsign is set: the commit is built
// as text, signed by the configured program (gpg, gpgsm or ssh-keygen) and
// written with its signature. A signature that cannot be made stops the
// commit; it never falls back to an unsigned one.
#include <git2.h>

#include <cstddef>
#include <optional>
#include <string>

#include "repository/expected.hpp"
#include "repository/operation_error.hpp"

namespace git_client {

struct SigningSetup {
    enum class Format { OpenPgp, X509, Ssh };
    Format format = Format::OpenPgp;
    std::string program;
    std::string key;  // key id, key file, or a literal ssh public key
};

// The signing set-up when commits are to be signed, nothing when they are
// not, an error when the configuration cannot be used.
Expected<std::optional<SigningSetup>, OperationError> commit_signing_setup(git_repository* repo,
                                                                           const git_signature* committer);

// The detached signature of `content`, or the program's own words on failure.
Expected<std::string, OperationError> sign_content(const SigningSetup& setup, const std::string& content);

// Creates a commit and moves HEAD (the branch it names, or HEAD itself when
// detached) to it with a reflog entry, provided it still points at the first
// parent, or at `replaced` for an amend. Signs when the configuration asks
// for it.
Expected<git_oid, OperationError> create_head_commit(git_repository* repo, const git_signature* author,
                                                     const git_signature* committer, const std::string& message,
                                                     const git_tree* tree, std::size_t parent_count,
                                                     const git_commit* parents[],
                                                     const git_commit* replaced = nullptr);

}  // namespace git_client
