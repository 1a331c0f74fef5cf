#pragma once
// The author names git log shows: the repository's mailmap (.mailmap of the
// working tree, mailmap.blob, mailmap.file), unless log.mailmap is off.
#include <git2.h>

#include <string>

#include "repository/git_handles.hpp"

namespace git_client {

class LogMailmap {
public:
    // Reads the repository's mailmap sources; an unreadable one adds nothing.
    explicit LogMailmap(git_repository* repo);

    // Replaces `name` and `email` by the ones the mailmap gives them.
    void map(std::string& name, std::string& email) const;

private:
    void add(std::string_view text);

    // Entries keyed by lower-case names and e-mails: git matches both without
    // regard to case, libgit2's lookup with it.
    GitPtr<git_mailmap> entries_;
};

}  // namespace git_client
