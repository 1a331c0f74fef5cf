#include "remote/remote_operations.hpp"

#include <vector>

#include "repository/git_handles.hpp"
#include "repository/utf8.hpp"

namespace git_client {

Expected<std::string, RemoteError> choose_remote(git_repository* repo, const std::optional<std::string>& requested) {
    GitStrArray list;
    if (int rc = git_remote_list(&list.arr, repo); rc != 0) return unexpected(RemoteError::from_libgit2(rc));
    // A name that is not valid text is kept as a gap so "first" still means
    // the first remote libgit2 lists.
    std::vector<std::optional<std::string>> names;
    for (size_t i = 0; i < list.arr.count; ++i) names.push_back(utf8_or_none(list.arr.strings[i]));

    if (requested) {
        for (const auto& name : names)
            if (name && *name == *requested) return *name;
        return unexpected(RemoteError::message("no remote named " + *requested));
    }
    for (const auto& name : names)
        if (name && *name == "origin") return *name;
    if (names.empty() || !names.front()) return unexpected(RemoteError::message("no remotes configured"));
    return *names.front();
}

}  // namespace git_client
