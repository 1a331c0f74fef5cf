#include "repository/index_tree_cache.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "repository/git_handles.hpp"

namespace git_client {
namespace {

constexpr std::size_t kHashSize = GIT_OID_RAWSZ;  // SHA-1: libgit2 reads no other
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kEntryFixedSize = 62;  // stat data, id and flags, before the path
constexpr std::uint16_t kStageMask = 0x3000;
constexpr std::uint16_t kExtendedFlag = 0x4000;
constexpr std::uint16_t kIntentToAdd = 0x2000;  // in the extended flags

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
std::uint16_t be16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }

class Reader {
public:
    explicit Reader(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    std::optional<git_oid> root_tree() {
        if (size_ < kHeaderSize + kHashSize || std::memcmp(data_, "DIRC", 4) != 0) return std::nullopt;
        const std::uint32_t version = be32(data_ + 4);
        if (version < 2 || version > 4) return std::nullopt;
        const std::uint32_t count = be32(data_ + 8);
        const std::size_t end = size_ - kHashSize;  // the file's checksum follows the extensions
        std::size_t at = kHeaderSize;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!skip_entry(version, at, end)) return std::nullopt;
        }
        std::optional<git_oid> root;
        while (at < end) {
            if (end - at < 8) return std::nullopt;
            const unsigned char* signature = data_ + at;
            const std::size_t length = be32(data_ + at + 4);
            at += 8;
            if (length > end - at) return std::nullopt;
            if (std::memcmp(signature, "TREE", 4) == 0) {
                root = tree_root(std::string_view(reinterpret_cast<const char*>(data_ + at), length));
            } else if (signature[0] < 'A' || signature[0] > 'Z') {
                // A lower-case signature marks an extension that changes how the
                // entries read (a split or sparse index): unknown here.
                return std::nullopt;
            }
            at += length;
        }
        return root;
    }

private:
    // Steps over one entry; false for an entry that is unmerged or
    // intent-to-add, or that runs past the entries' end.
    bool skip_entry(std::uint32_t version, std::size_t& at, std::size_t end) {
        if (end - at < kEntryFixedSize + 1) return false;
        const std::uint16_t flags = be16(data_ + at + kEntryFixedSize - 2);
        if ((flags & kStageMask) != 0) return false;
        std::size_t path = at + kEntryFixedSize;
        if (flags & kExtendedFlag) {
            if (version < 3 || end - path < 3) return false;
            if (be16(data_ + path) & kIntentToAdd) return false;
            path += 2;
        }
        if (version == 4) {
            // A varint (how much of the previous path to drop), then the rest of the path.
            while (path < end && (data_[path] & 0x80)) ++path;
            ++path;
        }
        const void* nul = path < end ? std::memchr(data_ + path, '\0', end - path) : nullptr;
        if (nul == nullptr) return false;
        const std::size_t after = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data_) + 1;
        if (version == 4) {
            at = after;
            return true;
        }
        // Entries of versions 2 and 3 are padded with NULs to a multiple of eight bytes.
        const std::size_t length = after - at;
        const std::size_t padded = (length + 7) & ~std::size_t(7);
        if (padded > end - at) return false;
        at += padded;
        return true;
    }

    // The extension starts with the root: an empty path, then "<entries> <subtrees>\n",
    // then the tree id unless the entry count is -1 (not valid).
    static std::optional<git_oid> tree_root(std::string_view data) {
        if (data.empty() || data[0] != '\0') return std::nullopt;
        data.remove_prefix(1);
        const std::size_t newline = data.find('\n');
        if (newline == std::string_view::npos) return std::nullopt;
        const std::string_view counts = data.substr(0, newline);
        if (counts.empty() || counts[0] == '-') return std::nullopt;
        data.remove_prefix(newline + 1);
        if (data.size() < kHashSize) return std::nullopt;
        git_oid id;
        if (git_oid_fromraw(&id, reinterpret_cast<const unsigned char*>(data.data())) != 0) return std::nullopt;
        return id;
    }

    const unsigned char* data_;
    std::size_t size_;
};

}  // namespace

std::optional<git_oid> index_root_tree(std::string_view bytes) { return Reader(bytes).root_tree(); }

std::optional<git_oid> index_file_root_tree(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return index_root_tree(bytes);
}

bool index_matches_head(git_repository* repo) {
    GitPtr<git_index> index;
    if (git_repository_index(out_ptr(index), repo) < 0) return false;
    const char* path = git_index_path(index.get());
    if (path == nullptr) return false;
    GitPtr<git_reference> head;
    if (git_repository_head(out_ptr(head), repo) < 0) return false;
    GitPtr<git_object> tree;
    if (git_reference_peel(out_ptr(tree), head.get(), GIT_OBJECT_TREE) < 0) return false;
    const auto root = index_file_root_tree(path);
    return root && git_oid_equal(&*root, git_object_id(tree.get()));
}

}  // namespace git_client
