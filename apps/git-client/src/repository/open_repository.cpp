#include "repository/open_repository.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "repository/filter_drivers.hpp"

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

// Whether libgit2 refused the repository at `gitdir` for its owner. It says
// GIT_EOWNER, or, when no safe.directory is configured at all, only that the
// setting was not found; so the owner is checked here as libgit2 does it.
bool refused_for_owner(int rc, const std::string& gitdir) {
    if (rc == GIT_EOWNER) return true;
    struct stat st {};
    if (gitdir.empty() || ::stat(gitdir.c_str(), &st) != 0) return false;
    return st.st_uid != ::geteuid() && st.st_uid != 0;
}

// The ".git" file met first at or above `path`, when the first ".git" met is a
// file: git stops there, at the repository it names, and says why it cannot
// open that one instead of looking further up.
std::optional<std::string> first_git_file(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    while (true) {
        const fs::path dot_git = dir / ".git";
        const auto status = fs::symlink_status(dot_git, ec);
        if (!ec && fs::exists(status)) {
            if (fs::is_regular_file(fs::status(dot_git, ec)) && !ec) return dot_git.string();
            return std::nullopt;
        }
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
        dir = dir.parent_path();
    }
}

// Like git, say that another user owns the repository and how the user can
// allow it, instead of claiming there is none.
OperationError refusal(const std::string& path, int rc, const std::string& gitdir) {
    OperationError error = git_failure("no git repository at or above " + path, rc);
    if (!refused_for_owner(rc, gitdir)) {
        if (const auto git_file = first_git_file(path); git_file && error.cause)
            error.message = "the .git file at " + *git_file + " leads to no git repository: " + error.cause->message;
        return error;
    }
    std::string dir = gitdir.empty() ? path : gitdir;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() > 5 && dir.ends_with("/.git")) dir.resize(dir.size() - 5);
    error.message = "the repository at " + dir +
                    " is owned by another user; if you trust it, allow it with: git config --global --add "
                    "safe.directory " +
                    dir;
    // libgit2 1.5.1 reports this refusal as a missing setting; record it as what it is.
    if (error.cause) error.cause->code = GIT_EOWNER;
    return error;
}

}  // namespace

Expected<GitPtr<git_repository>, OperationError> open_repository(const std::string& path) {
    Libgit2Guard libgit2;
    GitBuf found;
    if (int rc = git_repository_discover(&found.buf, path.c_str(), /*across_fs=*/1, /*ceiling_dirs=*/nullptr); rc < 0) {
        return unexpected(refusal(path, rc, {}));
    }
    // Opened from `path` itself, not from the git directory found: a working
    // tree whose ".git" is a file naming its git directory elsewhere
    // (`git init --separate-git-dir`) would otherwise get that directory's
    // parent as its working tree.
    GitPtr<git_repository> repo;
    if (int rc = git_repository_open_ext(out_ptr(repo), path.c_str(), GIT_REPOSITORY_OPEN_CROSS_FS, nullptr); rc < 0) {
        return unexpected(refusal(path, rc, found.buf.ptr ? found.buf.ptr : ""));
    }
    if (!git_repository_is_bare(repo.get()) && inside_git_dir(repo.get(), path)) {
        return unexpected(OperationError{path + " is inside a git directory, not a work tree", std::nullopt});
    }
    register_filter_drivers();
    return repo;
}

std::optional<std::string> open_refusal(const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(path);
    if (repo) return std::nullopt;
    const OperationError& error = repo.error();
    if ((error.cause && error.cause->code == GIT_EOWNER) || first_git_file(path)) return error.message;
    return std::nullopt;
}

bool repository_found(const std::string& path) {
    Libgit2Guard libgit2;
    GitBuf found;
    return git_repository_discover(&found.buf, path.c_str(), /*across_fs=*/1, /*ceiling_dirs=*/nullptr) == 0;
}

void start_libgit2_for_process() {
    static const bool started = [] {
        git_libgit2_init();
        git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_COMMIT, static_cast<std::size_t>(0));
        // Shut down at exit, after the last reader has finished.
        std::atexit([] { git_libgit2_shutdown(); });
        return true;
    }();
    (void)started;
}

std::optional<std::string> repository_workdir(const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(path);
    if (!repo) return std::nullopt;
    const char* workdir = git_repository_workdir(repo->get());
    if (workdir == nullptr) return std::nullopt;
    // A work tree named by core.worktree holds no ".git" leading back to this
    // repository: opened from there, it would be none or another one.
    namespace fs = std::filesystem;
    auto from_workdir = open_repository(workdir);
    std::error_code ec;
    if (!from_workdir ||
        !fs::equivalent(git_repository_path(repo->get()), git_repository_path(from_workdir->get()), ec) || ec)
        return std::nullopt;
    return std::string(workdir);
}

}  // namespace git_client
