#include "repository/status_halves.hpp"

#include "repository/exact_paths.hpp"
#include "repository/open_repository.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace git_client {
namespace {

// How deep a folder that holds most of the entries is opened to split it.
constexpr int kMaxDepth = 4;

// The names one folder holds, from the working tree (what is on disk) and
// from the index (what was tracked, present or deleted): every path below
// the folder starts with one of them.
struct Name {
    std::string name;
    std::size_t begin = 0;  // its index entries, [begin, end)
    std::size_t end = 0;
    bool folder = false;  // its index entries lie below it
    std::size_t count() const { return end - begin; }
};

// The entries of the folder at `dir` on disk, without following a link; absent
// when it is no folder there (gone, a file, a link).
std::optional<std::vector<std::string>> folder_entries(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* handle = ::fdopendir(fd);
    if (handle == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(handle);
    return names;
}

enum class Half { First, Second, Neither };

// libgit2 walks an exact path list beside the index in order, and loses a
// folder "x" from the list once it has passed a name the list also holds
// that sorts between "x" and "x/" ("x-y", "x.txt"): the folder's tracked
// files would then read as untracked. Such a name goes to the other half
// than its folder; the half it must go to, if any (Neither: both refuse it).
std::optional<Half> half_beside_folders(std::string_view name,
                                        const std::vector<std::pair<std::string_view, Half>>& folders) {
    std::optional<Half> forced;
    for (const auto& [folder, half] : folders) {
        const bool sorts_inside = name.size() > folder.size() && name.starts_with(folder) &&
                                  static_cast<unsigned char>(name[folder.size()]) < '/';
        if (!sorts_inside) continue;
        const Half other = half == Half::First ? Half::Second : Half::First;
        if (forced && *forced != other) return Half::Neither;
        forced = other;
    }
    return forced;
}

class Splitter {
public:
    Splitter(const std::vector<std::string_view>& paths, std::string workdir)
        : paths_(paths), workdir_(std::move(workdir)), need_(paths.size() / 2) {}

    // Splits the folder `prefix` (empty, or ending in "/"), whose index
    // entries are [begin, end). The first half takes names until it holds
    // half the entries; a folder too big for what it still needs is opened
    // and split by its own names.
    bool split(const std::string& prefix, std::size_t begin, std::size_t end, int depth) {
        auto on_disk = folder_entries(workdir_ + prefix);
        if (!on_disk) return false;
        std::vector<Name> names = index_names(prefix, begin, end);
        std::vector<Name> untracked;
        {
            std::unordered_set<std::string_view> tracked;
            for (const Name& n : names) tracked.insert(n.name);
            for (std::string& name : *on_disk) {
                // git's own folder is never part of the status.
                if (prefix.empty() && name == ".git") continue;
                if (tracked.count(name) == 0) untracked.push_back(Name{std::move(name), 0, 0, false});
            }
        }
        names.insert(names.end(), std::make_move_iterator(untracked.begin()), std::make_move_iterator(untracked.end()));
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.name < b.name; });

        // The folders placed whole that the current name starts with, each
        // a prefix of the next: names sorted, a folder stops being a prefix
        // for good at the first name it is not one of.
        std::vector<std::pair<std::string_view, Half>> placed_folders;
        for (const Name& n : names) {
            const std::string path = prefix + n.name;
            while (!placed_folders.empty() && !std::string_view(n.name).starts_with(placed_folders.back().first)) {
                placed_folders.pop_back();
            }
            const std::optional<Half> forced = half_beside_folders(n.name, placed_folders);
            if (forced && *forced == Half::Neither) {
                impossible_ = true;
                return true;
            }
            Half half = Half::Second;
            if (forced) {
                half = *forced;
            } else if (n.count() <= need_) {
                half = Half::First;
            } else if (need_ > 0 && depth < kMaxDepth && n.folder && split(path + "/", n.begin, n.end, depth + 1)) {
                continue;  // split between the halves by the folder's own names
            }
            if (half == Half::First) {
                need_ -= std::min(need_, n.count());
                taken_ += n.count();
                halves_.first.push_back(path);
            } else {
                halves_.second.push_back(path);
            }
            if (n.folder) placed_folders.emplace_back(n.name, half);
        }
        return true;
    }

    bool impossible() const { return impossible_; }
    std::size_t taken() const { return taken_; }
    StatusHalves take() { return std::move(halves_); }

private:
    // The index's names directly in `prefix`, each with its run of entries:
    // the index is sorted by path, so every name's entries are contiguous.
    std::vector<Name> index_names(const std::string& prefix, std::size_t begin, std::size_t end) const {
        std::vector<Name> names;
        for (std::size_t i = begin; i < end; ++i) {
            const std::string_view rest = paths_[i].substr(prefix.size());
            const std::string_view name = rest.substr(0, rest.find('/'));
            if (!names.empty() && names.back().name == name) {
                names.back().end = i + 1;
            } else {
                names.push_back(Name{std::string(name), i, i + 1, name.size() < rest.size()});
            }
        }
        return names;
    }

    const std::vector<std::string_view>& paths_;
    std::string workdir_;
    std::size_t need_;
    std::size_t taken_ = 0;
    bool impossible_ = false;
    StatusHalves halves_;
};

}  // namespace

std::optional<StatusHalves> split_status(const git_index* index, const std::string& workdir, std::size_t minimum) {
    const std::size_t count = git_index_entrycount(index);
    if (count < minimum || count < 2) return std::nullopt;
    // Exact path lists match by the index's own order and case rules: only a
    // case-sensitive index of stage-0 entries splits by plain bytes.
    if ((git_index_caps(index) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return std::nullopt;
    if (git_index_has_conflicts(index)) return std::nullopt;
    std::vector<std::string_view> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git_index_get_byindex(const_cast<git_index*>(index), i);
        if (entry == nullptr || entry->path == nullptr) return std::nullopt;
        paths.emplace_back(entry->path);
    }
    Splitter splitter(paths, workdir);
    if (!splitter.split("", 0, count, 0) || splitter.impossible()) return std::nullopt;
    // Each half must do a fair share for two reads to beat one.
    if (splitter.taken() < count / 4 || splitter.taken() > count - count / 4) return std::nullopt;
    StatusHalves halves = splitter.take();
    if (halves.first.empty() || halves.second.empty()) return std::nullopt;
    return halves;
}

std::vector<GitPtr<git_status_list>> read_status_in_halves(git_repository* repo, const git_status_options& options,
                                                          std::size_t minimum) {
    const char* workdir = git_repository_workdir(repo);
    GitPtr<git_index> index;
    if (workdir == nullptr || git_repository_index(out_ptr(index), repo) < 0) return {};
    std::optional<StatusHalves> halves = split_status(index.get(), workdir, minimum);
    if (!halves) return {};
    const auto read_half = [&options](git_repository* handle, const std::vector<std::string>& paths,
                                      GitPtr<git_status_list>& out) {
        ExactPaths limit;
        for (const std::string& path : paths) limit.add(path);
        git_status_options half = options;
        limit.apply(half);
        return git_status_list_new(out_ptr(out), handle, &half) == 0;
    };
    GitPtr<git_status_list> first;
    GitPtr<git_status_list> second;
    bool first_read = false;
    const std::string own_path = git_repository_path(repo);
    std::thread other;
    try {
        other = std::thread([&] {
            Libgit2Guard libgit2;
            auto opened = open_repository(workdir);
            if (opened && git_repository_path(opened->get()) == own_path) {
                first_read = read_half(opened->get(), halves->first, first);
            }
        });
    } catch (const std::system_error&) {
        return {};
    }
    const bool second_read = read_half(repo, halves->second, second);
    other.join();
    if (!first_read || !second_read) return {};
    std::vector<GitPtr<git_status_list>> lists;
    lists.push_back(std::move(first));
    lists.push_back(std::move(second));
    return lists;
}

}  // namespace git_client
