#include "repository/open_repository.hpp"

#include <filesystem>

namespace git_client {
namespace {

// True when `path` lies inside the repository's git directory. git refuses to
// treat such a place as a working tree even when core.bare is false; libgit2
// would take the git directory's parent instead.
bool inside_git_dir(git_repository* repo, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string here = fs::weakly_canonical(path, ec).string() + "/";
    if (ec) return false;
    for (const char* dir : {git_repository_path(repo), git_repository_commondir(repo)}) {
        if (dir == nullptr) continue;
        const std::string git_dir = fs::weakly_canonical(dir, ec).string() + "/";
        if (!ec && here.compare(0, git_dir.size(), git_dir) == 0) return true;
    }
    return false;
}

}  // namespace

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
    if (!git_repository_is_bare(repo.get()) && inside_git_dir(repo.get(), path)) {
        return unexpected(OperationError{path + " is inside a git directory, not a work tree", std::nullopt});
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
