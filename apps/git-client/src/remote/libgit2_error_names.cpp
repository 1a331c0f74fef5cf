/*
 * Maps libgit2's two sets of error numbers to short names. Classes say which part of the library
 * failed and codes say how the call ended, so each number must go to its own function. The views
 * returned refer to string literals and stay valid for the whole run.
 */
#include "remote/libgit2_error_names.hpp"

#include <git2.h>

namespace git_client {

// Classes count up from zero, while error codes are negative, so a code passed here by mistake
// gives "Unknown".
std::string_view libgit2_error_class_name(int error_class) {
    switch (error_class) {
        case GIT_ERROR_NONE: return "None";
        case GIT_ERROR_NOMEMORY: return "NoMemory";
        case GIT_ERROR_OS: return "Os";
        // GIT_EINVALID has the same name in the code table, so the text alone does not tell a
        // class from a code.
        case GIT_ERROR_INVALID: return "Invalid";
        case GIT_ERROR_REFERENCE: return "Reference";
        case GIT_ERROR_ZLIB: return "Zlib";
        case GIT_ERROR_REPOSITORY: return "Repository";
        case GIT_ERROR_CONFIG: return "Config";
        case GIT_ERROR_REGEX: return "Regex";
        case GIT_ERROR_ODB: return "Odb";
        case GIT_ERROR_INDEX: return "Index";
        case GIT_ERROR_OBJECT: return "Object";
        case GIT_ERROR_NET: return "Net";
        case GIT_ERROR_TAG: return "Tag";
        case GIT_ERROR_TREE: return "Tree";
        case GIT_ERROR_INDEXER: return "Indexer";
        case GIT_ERROR_SSL: return "Ssl";
        case GIT_ERROR_SUBMODULE: return "Submodule";
        case GIT_ERROR_THREAD: return "Thread";
        case GIT_ERROR_STASH: return "Stash";
        case GIT_ERROR_CHECKOUT: return "Checkout";
        case GIT_ERROR_FETCHHEAD: return "FetchHead";
        case GIT_ERROR_MERGE: return "Merge";
        case GIT_ERROR_SSH: return "Ssh";
        case GIT_ERROR_FILTER: return "Filter";
        case GIT_ERROR_REVERT: return "Revert";
        // libgit2 uses this class when a callback stops an operation without setting a message of
        // its own.
        case GIT_ERROR_CALLBACK: return "Callback";
        case GIT_ERROR_CHERRYPICK: return "CherryPick";
        case GIT_ERROR_DESCRIBE: return "Describe";
        case GIT_ERROR_REBASE: return "Rebase";
        case GIT_ERROR_FILESYSTEM: return "Filesystem";
        case GIT_ERROR_PATCH: return "Patch";
        case GIT_ERROR_WORKTREE: return "Worktree";
        case GIT_ERROR_SHA: return "Sha";
        case GIT_ERROR_HTTP: return "Http";
        case GIT_ERROR_INTERNAL: return "Internal";
        // A class added by a newer libgit2 also ends here until it gets a case above.
        default: return "Unknown";
    }
}

std::string_view libgit2_error_code_name(int code) {
    switch (code) {
        case GIT_OK: return "Ok";
        // Despite its prefix this is a code, the general failure value -1, not one of the
        // GIT_ERROR_ classes.
        case GIT_ERROR: return "GenericError";
        case GIT_ENOTFOUND: return "NotFound";
        case GIT_EEXISTS: return "Exists";
        case GIT_EAMBIGUOUS: return "Ambiguous";
        case GIT_EBUFS: return "Bufs";
        // Reserved for callbacks: the push callbacks return it to stop a push, so it reports the
        // program's own decision, not a fault found by libgit2.
        case GIT_EUSER: return "User";
        case GIT_EBAREREPO: return "BareRepo";
        case GIT_EUNBORNBRANCH: return "UnbornBranch";
        case GIT_EUNMERGED: return "Unmerged";
        case GIT_ENONFASTFORWARD: return "NotFastForward";
        case GIT_EINVALIDSPEC: return "InvalidSpec";
        case GIT_ECONFLICT: return "Conflict";
        case GIT_ELOCKED: return "Locked";
        case GIT_EMODIFIED: return "Modified";
        case GIT_EAUTH: return "Auth";
        case GIT_ECERTIFICATE: return "Certificate";
        case GIT_EAPPLIED: return "Applied";
        case GIT_EPEEL: return "Peel";
        case GIT_EEOF: return "Eof";
        case GIT_EINVALID: return "Invalid";
        case GIT_EUNCOMMITTED: return "Uncommitted";
        case GIT_EDIRECTORY: return "Directory";
        case GIT_EMERGECONFLICT: return "MergeConflict";
        // This and GIT_ITEROVER are signals more than faults: a callback declining to act, and an
        // iterator reaching its end.
        case GIT_PASSTHROUGH: return "PassThrough";
        case GIT_ITEROVER: return "IterOver";
        case GIT_RETRY: return "Retry";
        case GIT_EMISMATCH: return "Mismatch";
        case GIT_EINDEXDIRTY: return "IndexDirty";
        case GIT_EAPPLYFAIL: return "ApplyFail";
        case GIT_EOWNER: return "Owner";
        default: return "Unknown";
    }
}

}  // namespace git_client
