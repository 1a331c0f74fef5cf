/*
 * Watches a repository's folders through inotify on a thread of its own and reports changes in
 * bursts. start opens the repository to learn its paths, creates the descriptors and hands a State
 * to the thread, whose run places the watches and then loops over poll. Events are gathered into
 * one burst, new folders get watches as they appear, and notify is called when the burst is due.
 * The watch table belongs to the thread; other threads see only the atomic coverage and count, and
 * the destructor stops the loop through a flag and an eventfd.
 */
#include "repository/repo_watcher.hpp"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "repository/git_handles.hpp"
#include "repository/open_repository.hpp"
#include "repository/watch_events.hpp"

namespace git_client {
namespace {

using Clock = std::chrono::steady_clock;

// Writes are noticed when a file is closed, not on each write, which keeps long writes from
// flooding the queue. IN_ONLYDIR makes the call fail if a folder has meanwhile been replaced by a
// file.
constexpr std::uint32_t kChangeMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// A burst that never settles (a build writing files) still shows once a second.
constexpr auto kLongestWait = std::chrono::seconds(1);

std::string with_slash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

// The kernel's per-user limit on watches; the other programs of the user need some too.
std::size_t watch_budget() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    // Stays in force when the file cannot be opened, giving a budget of 4096.
    std::size_t limit = 8192;
    in >> limit;
    return limit / 2;
}

// The repository folder of the nested repository whose top is `folder` (ending
// with "/"): its .git folder, or where its .git file points ("gitdir: ...").
std::optional<std::string> nested_git_dir(const std::string& folder) {
    const std::string dot_git = folder + ".git";
    struct stat st {};
    if (lstat(dot_git.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return dot_git + "/";
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(dot_git);
    std::string line;
    constexpr std::string_view prefix = "gitdir: ";
    if (!std::getline(in, line) || line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string target = line.substr(prefix.size());
    while (!target.empty() && (target.back() == '\r' || target.back() == ' ')) target.pop_back();
    if (target.empty()) return std::nullopt;
    // A relative target counts from the nested folder: "../.git/modules/sub" in "/w/sub/" becomes
    // "/w/sub/../.git/modules/sub/".
    if (target.front() != '/') target = folder + target;
    return with_slash(std::move(target));
}

}  // namespace

// What the watcher thread owns.
struct RepoWatcher::State {
    RepoWatcher& owner;
    Notify notify;
    std::chrono::milliseconds settle;
    std::string workdir;    // ends with "/"; empty for a bare repository
    std::string gitdir;     // ends with "/"
    std::string commondir;  // ends with "/"
    std::size_t budget = watch_budget();
    // Keyed by watch descriptor: tree holds paths relative to workdir ("" for its top), repository
    // holds full paths.
    WatchTable watches;
    bool tree_given_up = false;
    // What the burst of changes being settled touched.
    WatchedChanges burst;

    int fd() const { return owner.inotify_fd_; }

    void count() { owner.watches_ = watches.tree.size() + watches.repository.size(); }

    bool add_repository_folder(const std::string& dir) {
        const int wd = inotify_add_watch(fd(), dir.c_str(), kChangeMask);
        if (wd < 0) return false;
        watches.repository[wd] = dir;
        return true;
    }

    // The watch comes before the listing, so a folder created in between is either listed or
    // reported as an event.
    void add_refs(const std::string& dir) {
        if (!add_repository_folder(dir)) return;
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) return;
        while (const dirent* e = readdir(d)) {
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            if (e->d_type == DT_DIR) add_refs(dir + std::string(name) + "/");
        }
        closedir(d);
    }

    // Drops every working-tree watch once the budget is gone: a partly watched
    // tree would look current while it is not.
    void give_up_tree() {
        for (const auto& [wd, path] : watches.tree) inotify_rm_watch(fd(), wd);
        watches.tree.clear();
        tree_given_up = true;
        owner.coverage_ = Coverage::RepositoryFiles;
        count();
    }

    // Watches `relative` (a folder of the working tree) and the folders below
    // it that Git does not ignore. False once the budget is exhausted.
    bool add_tree(git_repository* repo, const std::string& relative) {
        // Checking stopping_ here lets the destructor end a long walk early.
        if (tree_given_up || owner.stopping_) return false;
        if (watches.tree.size() + watches.repository.size() >= budget) {
            give_up_tree();
            return false;
        }
        const std::string full = workdir + relative;
        const int wd = inotify_add_watch(fd(), full.c_str(), kChangeMask);
        if (wd < 0) {
            // Other programs draw on the same limit, so the kernel can refuse before the budget is
            // reached.
            if (errno == ENOSPC) {
                give_up_tree();
                return false;
            }
            return true;  // vanished or unreadable: nothing to watch there
        }
        watches.tree[wd] = relative;
        DIR* d = opendir(full.c_str());
        if (d == nullptr) return true;
        // Collected first and visited after closedir, so that a deep tree does not hold one open
        // directory per level.
        std::vector<std::string> children;
        while (const dirent* e = readdir(d)) {
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            if (name == ".git") {
                // A nested repository (a submodule, a clone): a commit or a staged change in
                // it changes how git lists its folder here without touching a file of it.
                if (!relative.empty()) {
                    if (auto nested = nested_git_dir(full)) add_repository_folder(*nested);
                }
                continue;
            }
            bool dir = e->d_type == DT_DIR;
            // Some file systems leave the type out; lstat then decides without following symbolic
            // links.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                dir = lstat((full + std::string(name)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (!dir) continue;
            // The trailing slash marks a folder, which ignore patterns such as "build/" need in
            // order to match.
            std::string child = relative + std::string(name) + "/";
            int ignored = 0;
            if (repo != nullptr && git_ignore_path_is_ignored(&ignored, repo, child.c_str()) == 0 && ignored) continue;
            children.push_back(std::move(child));
        }
        closedir(d);
        for (const std::string& child : children) {
            if (!add_tree(repo, child)) return false;
        }
        return true;
    }

    // Repository files come first and are not held to the budget, so they stay watched even if the
    // tree has to be given up. The repository is opened anew because start has closed its own.
    void place_initial_watches() {
        add_repository_folder(gitdir);
        // They differ in a linked worktree, whose HEAD and index sit apart from the shared refs.
        if (commondir != gitdir) add_repository_folder(commondir);
        add_refs(commondir + "refs/");
        // info/exclude: what it ignores changes the lists.
        add_repository_folder(commondir + "info/");
        // The stash list is the reflog of refs/stash, which loses entries without the ref changing.
        add_repository_folder(commondir + "logs/refs/");
        if (!workdir.empty()) {
            Libgit2Guard libgit2;
            auto repo = open_repository(workdir);
            add_tree(repo ? repo->get() : nullptr, "");
        }
        if (!tree_given_up) owner.coverage_ = Coverage::Full;
        count();
    }

    // Reads what is queued; true when something that matters changed.
    bool read_events(NewFolders& folders) {
        alignas(inotify_event) char buffer[64 * 1024];
        bool changed = false;
        for (;;) {
            const ssize_t n = read(fd(), buffer, sizeof buffer);
            // The descriptor is non-blocking, so an emptied queue ends the loop with an error
            // result instead of waiting.
            if (n <= 0) break;
            // The call stands left of || so that each buffer is parsed even when an earlier one
            // already set changed.
            changed = read_watch_events(buffer, static_cast<std::size_t>(n), watches, burst, folders) || changed;
        }
        for (const std::string& refs : folders.refs) add_refs(refs);
        folders.refs.clear();
        return changed;
    }

    void watch_new_folders(std::vector<std::string>& folders) {
        if (folders.empty() || tree_given_up) return;
        Libgit2Guard libgit2;
        auto repo = open_repository(workdir);
        for (const std::string& folder : folders) {
            int ignored = 0;
            // add_tree checks only the children it finds, so the folder itself has to be checked
            // here.
            if (repo && git_ignore_path_is_ignored(&ignored, repo->get(), folder.c_str()) == 0 && ignored) continue;
            if (!add_tree(repo ? repo->get() : nullptr, folder)) break;
        }
        folders.clear();
        count();
    }

    void run() {
        place_initial_watches();
        std::optional<Clock::time_point> first;
        Clock::time_point last;
        NewFolders new_folders;
        for (;;) {
            int timeout = -1;
            if (first) {
                // With a settle of 150 ms, changes at 0 and 200 ms make the burst due at 350; one
                // more at 950 would mean 1100, so the cap of 1000 applies.
                const auto due = std::min(last + settle, *first + kLongestWait);
                // Rounding up keeps poll from waking just short of the deadline and spinning with
                // a zero timeout.
                timeout = static_cast<int>(
                    std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count()));
            }
            pollfd fds[2] = {{owner.stop_fd_, POLLIN, 0}, {fd(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) return;
            if (fds[0].revents != 0) return;
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                if (read_events(new_folders)) {
                    last = Clock::now();
                    if (!first) first = last;
                }
                watch_new_folders(new_folders.tree);
                continue;
            }
            if (first && Clock::now() >= std::min(last + settle, *first + kLongestWait)) {
                first.reset();
                // Emptied before the callback runs, so changes read afterwards start a new burst.
                notify(std::exchange(burst, WatchedChanges{}));
            }
        }
    }
};

Expected<std::unique_ptr<RepoWatcher>, std::string> RepoWatcher::start(const std::string& path, Notify notify,
                                                                       std::chrono::milliseconds settle) {
    std::string workdir, gitdir, commondir;
    {
        Libgit2Guard libgit2;
        auto repo = open_repository(path);
        if (!repo) return unexpected(repo.error().message);
        if (const char* w = git_repository_workdir(repo->get())) workdir = with_slash(w);
        gitdir = with_slash(git_repository_path(repo->get()));
        commondir = with_slash(git_repository_commondir(repo->get()));
    }
    // The constructor is private, which rules out make_unique. From here on an early return lets
    // the destructor close whatever was opened.
    std::unique_ptr<RepoWatcher> watcher(new RepoWatcher());
    watcher->inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watcher->inotify_fd_ < 0) return unexpected(std::string("cannot watch for changes: ") + std::strerror(errno));
    watcher->stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (watcher->stop_fd_ < 0) return unexpected(std::string("cannot watch for changes: ") + std::strerror(errno));
    // State refers to the watcher by address, which stays the same when the unique_ptr is moved to
    // the caller.
    auto state = std::shared_ptr<State>(new State{*watcher, std::move(notify), settle, workdir, gitdir, commondir,
                                                  watch_budget(), {}, false, {}});
    try {
        watcher->thread_ = std::thread([state] {
            pthread_setname_np(pthread_self(), "git-watch");
            state->run();
        });
    } catch (const std::system_error& e) {
        return unexpected(std::string("cannot watch for changes: ") + e.what());
    }
    return watcher;
}

// The order matters: the flag ends a tree walk, the eventfd wakes poll, and the descriptors are
// closed only after the join because the thread uses them until then. notify must not destroy the
// watcher, as a thread cannot join itself.
RepoWatcher::~RepoWatcher() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        (void)!write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    if (inotify_fd_ >= 0) close(inotify_fd_);
    if (stop_fd_ >= 0) close(stop_fd_);
}

}  // namespace git_client
