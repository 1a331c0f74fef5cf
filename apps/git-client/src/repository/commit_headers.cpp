#include "repository/commit_headers.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <git2/sys/odb_backend.h>

#include "repository/git_handles.hpp"
#include "repository/history_rewrites.hpp"

namespace git_client {

namespace {

// An object's bytes as one storage backend gave them.
class BackendBytes {
public:
    BackendBytes() = default;
    BackendBytes(const BackendBytes&) = delete;
    BackendBytes& operator=(const BackendBytes&) = delete;
    ~BackendBytes() {
        if (data_ != nullptr) git_odb_backend_data_free(backend_, data_);
    }

    // True when a backend of `odb` has the object. Read as git reads objects:
    // without checking their hash and without keeping them in the object
    // cache, which in a walk over every commit would cost a third of its time
    // and hold all of them in memory.
    bool read(git_odb* odb, const git_oid& id) {
        const std::size_t count = git_odb_num_backends(odb);
        for (std::size_t i = 0; i < count; ++i) {
            git_odb_backend* backend = nullptr;
            if (git_odb_get_backend(&backend, odb, i) < 0 || backend == nullptr || backend->read == nullptr) continue;
            void* data = nullptr;
            std::size_t size = 0;
            git_object_t type = GIT_OBJECT_INVALID;
            if (backend->read(&data, &size, &type, backend, &id) == 0) {
                backend_ = backend;
                data_ = data;
                size_ = size;
                type_ = type;
                return true;
            }
        }
        return false;
    }

    git_object_t type() const { return type_; }
    std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

private:
    git_odb_backend* backend_ = nullptr;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    git_object_t type_ = GIT_OBJECT_INVALID;
};

}  // namespace

std::optional<CommitHeader> read_commit_header(git_odb* odb, const git_oid& commit_id,
                                               const HistoryRewrites* rewrites) {
    const git_oid& id = rewrites != nullptr ? rewrites->object_of(commit_id) : commit_id;
    BackendBytes bytes;
    GitPtr<git_odb_object> object;
    std::string_view text;
    if (bytes.read(odb, id)) {
        if (bytes.type() != GIT_OBJECT_COMMIT) return std::nullopt;
        text = bytes.text();
    } else {
        // The object database's own read, which also looks again for packs
        // written since it was opened.
        if (git_odb_read(out_ptr(object), odb, &id) < 0) return std::nullopt;
        if (git_odb_object_type(object.get()) != GIT_OBJECT_COMMIT) return std::nullopt;
        text = std::string_view(static_cast<const char*>(git_odb_object_data(object.get())),
                                git_odb_object_size(object.get()));
    }
    const std::size_t header_end = text.find("\n\n");
    if (header_end != std::string_view::npos) text = text.substr(0, header_end + 1);
    CommitHeader header;
    std::size_t pos = 0;
    bool in_parents = true;
    while (pos < text.size()) {
        const std::size_t eol = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.rfind("tree ", 0) == 0) continue;
        if (in_parents && line.rfind("parent ", 0) == 0) {
            git_oid parent;
            if (line.size() != 7 + GIT_OID_HEXSZ || git_oid_fromstrn(&parent, line.data() + 7, GIT_OID_HEXSZ) < 0) {
                return std::nullopt;
            }
            header.parents.push_back(parent);
            continue;
        }
        in_parents = false;
        if (line.rfind("committer ", 0) == 0) {
            const std::size_t gt = line.find('>');
            if (gt == std::string_view::npos) break;
            std::size_t at = gt + 1;
            while (at < line.size() && line[at] == ' ') ++at;
            std::uint64_t value = 0;
            while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
                value = value * 10 + static_cast<std::uint64_t>(line[at++] - '0');
            }
            header.time = value;
            break;
        }
    }
    if (rewrites != nullptr) {
        if (const auto* grafted = rewrites->grafted(commit_id)) header.parents = *grafted;
    }
    return header;
}

namespace {

// What the two readers share: the commits found and not yet read, and every
// commit found so far with its header once read.
struct SharedReach {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<git_oid> todo;
    HeaderTable found;
    int reading = 0;  // commits taken and not handed in yet
};

// Takes commits one at a time until none is left and neither reader holds
// one. A reader keeps a commit's first parent for itself and shares the
// others: each follows a line of history on its own, and the other reader
// takes the lines that merges bring in, without handing every commit of a
// straight line back and forth.
void read_share(git_odb* odb, SharedReach& shared, const HistoryRewrites* rewrites) {
    std::unique_lock lock(shared.mutex);
    std::optional<git_oid> next;
    for (;;) {
        if (!next) {
            shared.changed.wait(lock, [&] { return !shared.todo.empty() || shared.reading == 0; });
            if (shared.todo.empty()) return;
            next = shared.todo.back();
            shared.todo.pop_back();
        }
        const git_oid id = *next;
        next.reset();
        ++shared.reading;
        lock.unlock();
        std::optional<CommitHeader> header = read_commit_header(odb, id, rewrites);
        lock.lock();
        --shared.reading;
        bool shared_more = false;
        if (header) {
            for (std::size_t i = header->parents.size(); i-- > 0;) {
                const git_oid& parent = header->parents[i];
                if (!shared.found.try_emplace(parent).second) continue;
                if (i == 0) {
                    next = parent;
                } else {
                    shared.todo.push_back(parent);
                    shared_more = true;
                }
            }
            shared.found[id] = std::move(header);
        }
        // The other reader waits for work, or for both to be done.
        if (shared_more || (!next && shared.reading == 0)) shared.changed.notify_all();
    }
}

}  // namespace

HeaderTable read_reachable_headers(git_repository* repo, git_odb* odb, const std::vector<git_oid>& tips,
                                   const HistoryRewrites* rewrites) {
    if (std::thread::hardware_concurrency() < 2 || tips.empty()) return {};
    const char* common = git_repository_commondir(repo);
    if (common == nullptr) return {};
    // libgit2 handles are not shared between threads: the second reader opens
    // the same object directory (and its alternates) for itself.
    GitPtr<git_odb> second;
    if (git_odb_open(out_ptr(second), (std::string(common) + "objects").c_str()) < 0) return {};

    SharedReach shared;
    for (const git_oid& tip : tips) {
        if (shared.found.try_emplace(tip).second) shared.todo.push_back(tip);
    }
    std::jthread helper;
    try {
        helper = std::jthread([&] { read_share(second.get(), shared, rewrites); });
    } catch (const std::system_error&) {
        return {};
    }
    // The helper is joined on every way out, a throw included.
    read_share(odb, shared, rewrites);
    helper.join();
    return std::move(shared.found);
}

}  // namespace git_client
