#include "repository/worktree_guard.hpp"

#include <filesystem>
#include <set>
#include <system_error>

#include "repository/operations_common.hpp"
#include "repository/repo_paths.hpp"

namespace git_client {
namespace {

namespace fs = std::filesystem;

bool is_link(const fs::path& file) {
    std::error_code ec;
    return fs::symlink_status(file, ec).type() == fs::file_type::symlink;
}

// At most this many files are named in one message.
constexpr std::size_t kNamedFiles = 5;

std::string name_files(const std::vector<std::string>& files) {
    std::string text;
    for (std::size_t i = 0; i < files.size() && i < kNamedFiles; ++i) {
        if (i > 0) text += ", ";
        text += files[i];
    }
    if (files.size() > kNamedFiles) text += " and " + std::to_string(files.size() - kNamedFiles) + " more";
    return text;
}

}  // namespace

std::optional<std::string> linked_directory(git_repository* repo, const std::string& path) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return std::nullopt;
    fs::path file(workdir);
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (is_link(fs::path(workdir) / path.substr(0, slash))) return path.substr(0, slash);
    }
    return std::nullopt;
}

OpResult unlink_on_the_way(git_repository* repo, const std::string& path) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr || !is_safe_repo_path(path)) return {};
    // Each removal can uncover no further link on the way, so one pass suffices.
    for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
        const std::string part = end == std::string::npos ? path : path.substr(0, end);
        const fs::path file = fs::path(workdir) / part;
        if (is_link(file)) {
            std::error_code ec;
            fs::remove(file, ec);
            if (ec) {
                return unexpected(OperationError{"remove symbolic link " + part, GitErrorCause{0, -1, ec.message()}});
            }
        }
        if (end == std::string::npos) break;
    }
    return {};
}

std::optional<OperationError> files_in_replaced_directories(git_repository* repo, git_tree* from, git_tree* to,
                                                            const std::string& what) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr || to == nullptr) return std::nullopt;
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    GitPtr<git_diff> diff;
    if (git_diff_tree_to_tree(out_ptr(diff), repo, from, to, &options) < 0) return std::nullopt;
    std::vector<std::string> in_the_way;
    for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        // A submodule's folder holds its own files: the checkout leaves them be.
        if (delta->status == GIT_DELTA_DELETED || delta->new_file.path == nullptr ||
            delta->new_file.mode == GIT_FILEMODE_COMMIT) {
            continue;
        }
        const std::string path = delta->new_file.path;
        const fs::path dir = fs::path(workdir) / path;
        std::error_code ec;
        if (!is_safe_repo_path(path) || linked_directory(repo, path) ||
            fs::symlink_status(dir, ec).type() != fs::file_type::directory) {
            continue;
        }
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string inside = path + "/" + fs::relative(it->path(), dir, ec).generic_string();
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                // libgit2 removes the folders its deletions empty, never one that was empty before.
                if (fs::is_empty(it->path(), ec)) in_the_way.push_back(inside + "/");
                continue;
            }
            auto tracked = from != nullptr ? tree_entry_at(from, inside) : Expected<TreeEntryPtr, int>(TreeEntryPtr());
            if (!tracked || !*tracked) in_the_way.push_back(inside);
        }
        if (ec) in_the_way.push_back(path);
    }
    if (in_the_way.empty()) return std::nullopt;
    return plain_error(what + ": local changes or untracked files in the way: " + name_files(in_the_way));
}

std::optional<std::string> files_in_folder(git_repository* repo, const std::string& path) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return std::string();
    const fs::path folder = fs::path(workdir) / path;
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return std::string();
    std::vector<std::string> held;
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code entry_ec;
        if (it->symlink_status(entry_ec).type() == fs::file_type::directory) continue;
        if (count++ < kNamedFiles) held.push_back(path + "/" + it->path().lexically_relative(folder).generic_string());
    }
    if (ec) return std::nullopt;
    std::string names = name_files(held);
    if (count > held.size()) names += " and " + std::to_string(count - held.size()) + " more";
    return names;
}

std::optional<OperationError> reset_to_head_refusal(git_repository* repo, git_tree* head, const std::string& what) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return std::nullopt;
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.flags = 0;  // tracked paths only; untracked files outside changed paths stay where they are
    GitPtr<git_status_list> status;
    if (int rc = git_status_list_new(out_ptr(status), repo, &options); rc < 0) return git_failure(what, rc);
    std::set<std::string> paths;
    for (std::size_t i = 0; i < git_status_list_entrycount(status.get()); ++i) {
        const git_status_entry* e = git_status_byindex(status.get(), i);
        for (const git_diff_delta* delta : {e->head_to_index, e->index_to_workdir}) {
            if (delta == nullptr) continue;
            for (const char* path : {delta->old_file.path, delta->new_file.path}) {
                if (path != nullptr) paths.insert(path);
            }
        }
    }
    std::set<std::string> links;
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        if (!is_safe_repo_path(path)) continue;
        if (auto on_the_way = linked_directory(repo, path)) {
            links.insert(*on_the_way);
            continue;
        }
        if (head == nullptr) continue;
        auto entry = tree_entry_at(head, path);
        if (!entry || !*entry || git_tree_entry_type(entry->get()) != GIT_OBJECT_BLOB) continue;
        if (is_link(fs::path(workdir) / path)) {
            if (git_tree_entry_filemode(entry->get()) != GIT_FILEMODE_LINK) links.insert(path);
            continue;
        }
        const std::optional<std::string> held = files_in_folder(repo, path);
        if (!held) return plain_error(what + ": the folder at " + path + " cannot be read");
        if (!held->empty()) folders.push_back(*held);
    }
    if (!links.empty()) {
        return plain_error(what + ": " + name_files(std::vector<std::string>(links.begin(), links.end())) +
                           (links.size() == 1 ? " is a symbolic link" : " are symbolic links") +
                           " where tracked files belong; resetting those files would write through " +
                           (links.size() == 1 ? "it" : "them"));
    }
    if (!folders.empty()) {
        std::string names;
        for (const std::string& held : folders) names += (names.empty() ? "" : ", ") + held;
        return plain_error(what + ": folders stand where tracked files belong, holding untracked files: " + names);
    }
    return std::nullopt;
}

void CheckoutGuard::guard(git_checkout_options& options) {
    options.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT | GIT_CHECKOUT_NOTIFY_UPDATED;
    options.notify_cb = &CheckoutGuard::notify;
    options.notify_payload = this;
}

int CheckoutGuard::notify(git_checkout_notify_t why, const char* path, const git_diff_file*,
                          const git_diff_file*, const git_diff_file*, void* payload) {
    auto* self = static_cast<CheckoutGuard*>(payload);
    if (path == nullptr) return 0;
    if (why == GIT_CHECKOUT_NOTIFY_CONFLICT) {
        self->blocking_.emplace_back(path);
        return 0;
    }
    // Notifications come before any file is written: stopping here changes nothing.
    if (auto link = linked_directory(self->repo_, path)) {
        self->link_ = *link;
        return GIT_EUSER;
    }
    return 0;
}

OperationError CheckoutGuard::failure(const std::string& what, int code) const {
    if (link_) return plain_error(what + ": " + *link_ + " is a symbolic link; not writing through it");
    if (!blocking_.empty()) {
        return git_failure(what + ": local changes or untracked files in the way: " + name_files(blocking_), code);
    }
    // Nothing more specific was seen: libgit2's own words name the cause.
    OperationError error = git_failure(what, code);
    if (error.cause && !error.cause->message.empty()) error.message += ": " + error.cause->message;
    return error;
}

}  // namespace git_client
