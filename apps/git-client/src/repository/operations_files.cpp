// Staging, unstaging and discarding whole files.
#include <filesystem>
#include <system_error>
#include <vector>

#include "repository/open_repository.hpp"
#include "repository/operations_common.hpp"
#include "repository/rename_source.hpp"
#include "repository/repo_paths.hpp"

namespace git_client {
namespace {
OpResult restore_from_index(git_repository* repo, const std::string& path);

std::string escape_pattern(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}
}  // namespace

OpResult stage_file(const std::string& repo_path, const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    if (!is_safe_repo_path(path)) return unexpected(plain_error("git add " + path));
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));

    bool present = false;
    if (git_repository_workdir(repo->get()) != nullptr) {
        auto file = workdir_file(repo->get(), path);
        if (!file) return unexpected(plain_error("git add " + path));
        // A dangling symbolic link is still a file to stage, not a deletion.
        present = entry_exists(*file);
    }
    if (present) {
        if (int rc = git_index_add_bypath(index.get(), path.c_str()); rc < 0) {
            return unexpected(git_failure("git add " + path, rc));
        }
    } else if (int rc = git_index_remove_bypath(index.get(), path.c_str()); rc < 0) {
        return unexpected(git_failure("git add (deletion) " + path, rc));
    }
    return write_index(index.get());
}

OpResult unstage_file(const std::string& repo_path, const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    if (auto commit = head_commit(repo->get())) {
        // Unstaging the new side of a rename also brings back the old path.
        std::vector<std::string> paths{path};
        if (auto source = staged_rename_source(repo->get(), path)) paths.push_back(*source);
        // libgit2 matches reset paths as patterns: escape them so only the named file moves.
        for (auto& p : paths) p = escape_pattern(p);
        std::vector<char*> raw;
        for (auto& p : paths) raw.push_back(p.data());
        git_strarray spec{raw.data(), raw.size()};
        if (int rc = git_reset_default(repo->get(), reinterpret_cast<git_object*>(commit.get()), &spec); rc < 0) {
            return unexpected(git_failure("git reset HEAD -- " + path, rc));
        }
        return {};
    }
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));
    git_index_remove_bypath(index.get(), path.c_str());
    return write_index(index.get());
}

OpResult stage_all(const std::string& repo_path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));
    std::string all = "*";
    OnePath spec(all);
    if (int rc = git_index_add_all(index.get(), spec.get(), GIT_INDEX_ADD_DEFAULT, nullptr, nullptr); rc < 0) {
        return unexpected(git_failure(rc));
    }
    if (int rc = git_index_update_all(index.get(), spec.get(), nullptr, nullptr); rc < 0) {
        return unexpected(git_failure(rc));
    }
    return write_index(index.get());
}

OpResult unstage_all(const std::string& repo_path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    if (auto commit = head_commit(repo->get())) {
        if (int rc = git_reset(repo->get(), reinterpret_cast<git_object*>(commit.get()), GIT_RESET_MIXED, nullptr);
            rc < 0) {
            return unexpected(git_failure("git reset HEAD", rc));
        }
        return {};
    }
    GitPtr<git_index> index;
    if (int rc = git_repository_index(out_ptr(index), repo->get()); rc < 0) return unexpected(git_failure(rc));
    if (int rc = git_index_clear(index.get()); rc < 0) return unexpected(git_failure(rc));
    return write_index(index.get());
}

OpResult discard_file(const std::string& repo_path, const std::string& path) {
    Libgit2Guard libgit2;
    auto repo = open_repository(repo_path);
    if (!repo) return unexpected(repo.error());
    // Nothing outside the working tree is ever restored or deleted.
    if (!is_safe_repo_path(path) ||
        (git_repository_workdir(repo->get()) != nullptr && !workdir_file(repo->get(), path))) {
        return unexpected(plain_error("git restore " + path));
    }

    unsigned int flags = 0;
    if (git_status_file(&flags, repo->get(), path.c_str()) == 0 && (flags & GIT_STATUS_WT_NEW) &&
        !(flags & GIT_STATUS_INDEX_NEW)) {
        if (git_repository_workdir(repo->get()) == nullptr) return {};
        auto file = workdir_file(repo->get(), path);
        if (!file || !entry_exists(*file)) return {};
        std::error_code ec;
        if (!std::filesystem::remove(*file, ec) || ec) {
            return unexpected(OperationError{"remove untracked " + path,
                                             GitErrorCause{0, -1, ec ? ec.message() : "not removed"}});
        }
        return {};
    }
    return restore_from_index(repo->get(), path);
}

namespace {
OpResult restore_from_index(git_repository* repo, const std::string& path) {
    git_checkout_options options;
    git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
    // The path is a name, not a pattern: "*.c" must not restore every C file.
    options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
    OnePath spec(path);
    options.paths = *spec.get();
    if (int rc = git_checkout_index(repo, nullptr, &options); rc < 0) {
        return unexpected(git_failure("git restore " + path, rc));
    }
    return {};
}

}  // namespace

}  // namespace git_client
