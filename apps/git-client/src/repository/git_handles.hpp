#pragma once
// Owning handles for libgit2 objects: every object is freed on every path.
// Use as `GitPtr<git_repository> repo; git_repository_open(out_ptr(repo), ...)`.
#include <git2.h>

#include <memory>
#include <string>

namespace git_client {

template <typename T> struct GitFree;
#define GC_GIT_FREE(type, fn) \
    template <> struct GitFree<type> { void operator()(type* p) const { fn(p); } };
GC_GIT_FREE(git_repository, git_repository_free)
GC_GIT_FREE(git_reference, git_reference_free)
GC_GIT_FREE(git_object, git_object_free)
GC_GIT_FREE(git_commit, git_commit_free)
GC_GIT_FREE(git_tree, git_tree_free)
GC_GIT_FREE(git_blob, git_blob_free)
GC_GIT_FREE(git_tag, git_tag_free)
GC_GIT_FREE(git_index, git_index_free)
GC_GIT_FREE(git_diff, git_diff_free)
GC_GIT_FREE(git_patch, git_patch_free)
GC_GIT_FREE(git_status_list, git_status_list_free)
GC_GIT_FREE(git_revwalk, git_revwalk_free)
GC_GIT_FREE(git_config, git_config_free)
GC_GIT_FREE(git_config_iterator, git_config_iterator_free)
GC_GIT_FREE(git_branch_iterator, git_branch_iterator_free)
GC_GIT_FREE(git_reference_iterator, git_reference_iterator_free)
GC_GIT_FREE(git_remote, git_remote_free)
GC_GIT_FREE(git_signature, git_signature_free)
GC_GIT_FREE(git_annotated_commit, git_annotated_commit_free)
GC_GIT_FREE(git_odb, git_odb_free)
GC_GIT_FREE(git_odb_object, git_odb_object_free)
GC_GIT_FREE(git_refdb, git_refdb_free)
GC_GIT_FREE(git_filter_list, git_filter_list_free)
GC_GIT_FREE(git_mailmap, git_mailmap_free)
GC_GIT_FREE(git_reflog, git_reflog_free)
#undef GC_GIT_FREE

template <typename T>
using GitPtr = std::unique_ptr<T, GitFree<T>>;

// Adapter for libgit2's `T** out` parameters:
//   GitPtr<git_index> index; git_repository_index(out_ptr(index), repo.get());
template <typename T>
class GitOut {
public:
    explicit GitOut(GitPtr<T>& owner) : owner_(owner) {}
    ~GitOut() { owner_.reset(raw_); }
    operator T**() { return &raw_; }
private:
    GitPtr<T>& owner_;
    T* raw_ = nullptr;
};
template <typename T>
GitOut<T> out_ptr(GitPtr<T>& owner) { return GitOut<T>(owner); }

// Owns a git_buf filled by libgit2.
struct GitBuf {
    git_buf buf = GIT_BUF_INIT;
    GitBuf() = default;
    GitBuf(const GitBuf&) = delete;
    GitBuf& operator=(const GitBuf&) = delete;
    ~GitBuf() { git_buf_dispose(&buf); }
    std::string str() const { return buf.ptr ? std::string(buf.ptr, buf.size) : std::string(); }
};

// Owns a git_strarray filled by libgit2.
struct GitStrArray {
    git_strarray arr{nullptr, 0};
    GitStrArray() = default;
    GitStrArray(const GitStrArray&) = delete;
    GitStrArray& operator=(const GitStrArray&) = delete;
    ~GitStrArray() { git_strarray_dispose(&arr); }
};

// Keeps libgit2 initialised for as long as the guard lives; the first call
// in the process initialises it, so any thread may construct one.
class Libgit2Guard {
public:
    Libgit2Guard() { git_libgit2_init(); }
    ~Libgit2Guard() { git_libgit2_shutdown(); }
    Libgit2Guard(const Libgit2Guard&) = delete;
    Libgit2Guard& operator=(const Libgit2Guard&) = delete;
};

}  // namespace git_client
