#include "repository/open_repository.hpp"

namespace git_client {

Expected<GitPtr<git_repository>, OperationError> open_repository(const std::string& path) {
    Libgit2Guard libgit2;
    const std::string message = "no git repository at or above " + path;
    GitBuf found;
    if (int rc = git_repository_discover(&found.buf, path.c_str(), /*across_fs=*/1, /*ceiling_dirs=*/nullptr); rc < 0) {
        return unexpected(git_failure(message, rc));
    }
    GitPtr<git_repository> repo;
    if (int rc = git_repository_open(out_ptr(repo), found.buf.ptr); rc < 0) {
        return unexpected(git_failure(message, rc));
    }
    return repo;
}

std::optional<std::string> repository_workdir(const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(path);
    if (!repo) return std::nullopt;
    const char* workdir = git_repository_workdir(repo->get());
    if (workdir == nullptr) return std::nullopt;
    return std::string(workdir);
}

}  // namespace git_client
