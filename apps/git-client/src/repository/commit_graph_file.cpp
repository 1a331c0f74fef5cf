/*
 * Loads commit-graph layers whole into memory, checks their structure once while parsing, and
 * answers queries by offset arithmetic on the stored bytes. Opening reads the single file, or
 * builds the chain from the base up, telling each layer how many commits and which hashes lie
 * below it. A position counts across layers: the layer's base plus the index inside it. Looking up
 * an id gives a position, and a decoded commit names its parents as positions too, so a walk can
 * go on without touching ids.
 */
#include "repository/commit_graph_file.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "repository/oid_text.hpp"

namespace git_client {
namespace {

constexpr std::size_t kHashSize = GIT_OID_RAWSZ;  // SHA-1 only: libgit2 reads no other
constexpr std::size_t kHeaderSize = 8;
// A four-byte chunk id followed by an eight-byte file offset.
constexpr std::size_t kChunkEntrySize = 12;
constexpr std::size_t kFanoutSize = 256 * 4;
// The tree id, two four-byte parent fields, and eight bytes shared by generation and time: 36
// bytes in all.
constexpr std::size_t kDataEntrySize = kHashSize + 16;
constexpr std::uint32_t kParentNone = 0x70000000;
constexpr std::uint32_t kHighBit = 0x80000000;
// No more commits than positions can name without colliding with the markers above.
constexpr std::uint32_t kMaxCommits = kParentNone;

// Built byte by byte, so neither alignment nor the host's byte order matters: 00 00 01 02 gives
// 258. It checks no bounds; the caller must keep all four bytes inside the string.
std::uint32_t be32(const std::string& b, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint64_t be64(const std::string& b, std::size_t at) {
    return (std::uint64_t(be32(b, at)) << 32) | be32(b, at + 4);
}

// Opened at the end so that the first position read is the file's size.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

// The trailing hash covers everything before it. The subtraction relies on the caller having
// checked that the string is at least one hash long.
bool checksum_matches(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::size_t body = bytes.size() - kHashSize;
    if (EVP_Digest(bytes.data(), body, digest, &length, EVP_sha1(), nullptr) != 1) return false;
    return length == kHashSize && std::memcmp(digest, bytes.data() + body, kHashSize) == 0;
}

std::string hex(const char* raw) {
    git_oid id;
    git_oid_fromraw(&id, reinterpret_cast<const unsigned char*>(raw));
    return oid_hex(id);
}

std::vector<std::string> chain_hashes(const std::string& text) {
    std::vector<std::string> hashes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline is clamped to the end of the text and still counted; for
        // "a\nb" the line ends are 1 and 3.
        const std::size_t eol = std::min(text.find('\n', pos), text.size());
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty()) hashes.push_back(std::move(line));
    }
    return hashes;
}

// The hash becomes part of a file name when the chain is opened, so only 40 lowercase hex digits
// pass.
bool is_hex_hash(const std::string& s) {
    return s.size() == 2 * kHashSize &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The checks run in an order where each makes the next reads possible: total size, header,
// checksum, chunk table, then chunk contents. The layer keeps offsets instead of pointers, so they
// stay valid when its bytes are moved.
std::optional<CommitGraphFile::Layer> CommitGraphFile::parse_layer(std::string bytes, std::uint32_t base_count,
                                                                   const std::vector<std::string>& base_hashes) {
    if (bytes.size() < kHeaderSize + kChunkEntrySize + kHashSize) return std::nullopt;
    if (bytes.compare(0, 4, "CGPH") != 0) return std::nullopt;
    if (bytes[4] != 1 || bytes[5] != 1) return std::nullopt;  // format version 1, SHA-1
    const std::size_t chunks = static_cast<unsigned char>(bytes[6]);
    const std::size_t bases = static_cast<unsigned char>(bytes[7]);
    // Must equal the number of layers already loaded, so a layer cut out of a chain is refused
    // when parsed alone.
    if (bases != base_hashes.size()) return std::nullopt;
    if (!checksum_matches(bytes)) return std::nullopt;

    const std::size_t end = bytes.size() - kHashSize;
    // One entry more than there are chunks, because a closing entry marks where the last chunk
    // ends. Three chunks give 8 + 4 * 12 = 56.
    const std::size_t table_end = kHeaderSize + (chunks + 1) * kChunkEntrySize;
    if (table_end > end) return std::nullopt;
    Layer layer;
    std::size_t base_chunk = 0, base_chunk_size = 0;
    bool have_fanout = false, have_oids = false, have_data = false;
    std::size_t oids_size = 0, data_size = 0;
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::size_t at = kHeaderSize + i * kChunkEntrySize;
        const std::uint32_t id = be32(bytes, at);
        const std::uint64_t start = be64(bytes, at + 4);
        // A chunk has no stored length: it ends where the next table entry starts. For the last
        // chunk this reads the closing entry.
        const std::uint64_t next = be64(bytes, at + 4 + kChunkEntrySize);
        if (id == 0 || start < table_end || next < start || next > end) return std::nullopt;
        const std::size_t size = static_cast<std::size_t>(next - start);
        switch (id) {
            case 0x4F494446:  // OIDF
                if (have_fanout || size != kFanoutSize) return std::nullopt;
                layer.fanout = start;
                have_fanout = true;
                break;
            case 0x4F49444C:  // OIDL
                if (have_oids) return std::nullopt;
                layer.oids = start;
                oids_size = size;
                have_oids = true;
                break;
            case 0x43444154:  // CDAT
                if (have_data) return std::nullopt;
                layer.data = start;
                data_size = size;
                have_data = true;
                break;
            case 0x45444745:  // EDGE
                if (size % 4 != 0) return std::nullopt;
                layer.edges = start;
                layer.edge_count = size / 4;
                break;
            case 0x42415345:  // BASE
                base_chunk = start;
                base_chunk_size = size;
                break;
            default:
                break;  // chunks this reader does not need
        }
    }
    if (be32(bytes, kHeaderSize + chunks * kChunkEntrySize) != 0) return std::nullopt;
    if (!have_fanout || !have_oids || !have_data) return std::nullopt;

    // Fanout entry i counts the ids whose first byte is at most i. The values therefore cannot
    // fall, and the last one is the layer's commit count.
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t value = be32(bytes, layer.fanout + 4 * i);
        if (value < previous) return std::nullopt;
        previous = value;
    }
    layer.count = previous;
    // Each lower layer passed this same test, so base_count is at most kMaxCommits and the
    // subtraction cannot wrap.
    if (layer.count > kMaxCommits - base_count) return std::nullopt;
    // Exact sizes let later lookups index both chunks with any value below count.
    if (oids_size != std::size_t(layer.count) * kHashSize || data_size != std::size_t(layer.count) * kDataEntrySize) {
        return std::nullopt;
    }
    // Lookups bisect the id list: it must be strictly ascending.
    for (std::uint32_t i = 1; i < layer.count; ++i) {
        const char* a = bytes.data() + layer.oids + std::size_t(i - 1) * kHashSize;
        if (std::memcmp(a, a + kHashSize, kHashSize) >= 0) return std::nullopt;
    }
    // The layer must name the same layers beneath it, in the same order, as the chain does. A
    // missing base chunk leaves the size at zero and fails here.
    if (bases > 0) {
        if (base_chunk_size != bases * kHashSize) return std::nullopt;
        for (std::size_t i = 0; i < bases; ++i) {
            if (hex(bytes.data() + base_chunk + i * kHashSize) != base_hashes[i]) return std::nullopt;
        }
    }
    // Read before the bytes are moved into the layer below.
    layer.checksum_hex = hex(bytes.data() + end);
    layer.base = base_count;
    layer.bytes = std::move(bytes);
    return layer;
}

std::optional<CommitGraphFile> CommitGraphFile::parse(std::string bytes) {
    auto layer = parse_layer(std::move(bytes), 0, {});
    if (!layer) return std::nullopt;
    CommitGraphFile graph;
    graph.layers_.push_back(std::move(*layer));
    return graph;
}

// A single file that was read but fails its checks ends the search; the chain is not tried after
// it.
std::optional<CommitGraphFile> CommitGraphFile::open(const std::string& objects_dir) {
    std::string dir = objects_dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // As git does: the single file when there is one, else the chain.
    if (auto single = read_file(dir + "info/commit-graph")) return parse(std::move(*single));
    auto chain = read_file(dir + "info/commit-graphs/commit-graph-chain");
    if (!chain) return std::nullopt;
    const std::vector<std::string> hashes = chain_hashes(*chain);
    if (hashes.empty()) return std::nullopt;
    CommitGraphFile graph;
    std::vector<std::string> below;
    std::uint32_t count = 0;
    // The base comes first, so count and below describe exactly the layers already loaded. One bad
    // layer discards the whole chain, since positions above it would have no fixed base.
    for (const std::string& hash : hashes) {
        if (!is_hex_hash(hash)) return std::nullopt;
        auto bytes = read_file(dir + "info/commit-graphs/graph-" + hash + ".graph");
        if (!bytes) return std::nullopt;
        auto layer = parse_layer(std::move(*bytes), count, below);
        // A layer is named by its own checksum.
        if (!layer || layer->checksum_hex != hash) return std::nullopt;
        count += layer->count;
        below.push_back(hash);
        graph.layers_.push_back(std::move(*layer));
    }
    return graph;
}

std::uint32_t CommitGraphFile::size() const {
    return layers_.empty() ? 0 : layers_.back().base + layers_.back().count;
}

// Testing the base first keeps the unsigned subtraction from wrapping.
const CommitGraphFile::Layer* CommitGraphFile::layer_of(std::uint32_t pos) const {
    for (const Layer& layer : layers_) {
        if (pos >= layer.base && pos - layer.base < layer.count) return &layer;
    }
    return nullptr;
}

// The fanout narrows each layer's search to ids sharing the first byte. For an id starting with
// 02, entries 1 and 2 holding 3 and 5 leave only indexes 3 and 4 to bisect. The upper bound is
// exclusive.
std::optional<std::uint32_t> CommitGraphFile::position(const git_oid& id) const {
    for (const Layer& layer : layers_) {
        const std::size_t first = id.id[0] == 0 ? 0 : be32(layer.bytes, layer.fanout + 4 * (id.id[0] - 1));
        std::size_t lo = first, hi = be32(layer.bytes, layer.fanout + 4 * id.id[0]);
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const int cmp = std::memcmp(layer.bytes.data() + layer.oids + mid * kHashSize, id.id, kHashSize);
            if (cmp == 0) return layer.base + static_cast<std::uint32_t>(mid);
            if (cmp < 0) lo = mid + 1;
            else hi = mid;
        }
    }
    return std::nullopt;
}

// A position outside every layer gives an all-zero id.
git_oid CommitGraphFile::id_at(std::uint32_t pos) const {
    git_oid id{};
    if (const Layer* layer = layer_of(pos)) {
        git_oid_fromraw(&id, reinterpret_cast<const unsigned char*>(layer->bytes.data() + layer->oids +
                                                                    std::size_t(pos - layer->base) * kHashSize));
    }
    return id;
}

std::optional<GraphCommit> CommitGraphFile::commit_at(std::uint32_t pos) const {
    const Layer* layer = layer_of(pos);
    if (layer == nullptr) return std::nullopt;
    const std::string& b = layer->bytes;
    // Skips the tree id at the start of the entry; the offsets below count from the first parent
    // field.
    const std::size_t at = layer->data + std::size_t(pos - layer->base) * kDataEntrySize + kHashSize;
    // Parents live in this layer or below it.
    const std::uint32_t limit = layer->base + layer->count;
    GraphCommit commit;
    // The upper 30 bits are the generation and the lower two extend the time to 34 bits. A word of
    // 13 means generation 3 and adds 2^32 to the time's low word.
    const std::uint32_t word = be32(b, at + 8);
    commit.generation = word >> 2;
    commit.time = (std::uint64_t(word & 3) << 32) | be32(b, at + 12);
    if (commit.generation == 0) return std::nullopt;  // written without generation numbers

    const std::uint32_t first = be32(b, at);
    const std::uint32_t second = be32(b, at + 4);
    if (first == kParentNone) {
        if (second != kParentNone) return std::nullopt;
        return commit;
    }
    // The limit never exceeds kParentNone, so a marker value cannot pass as a parent.
    if (first >= limit) return std::nullopt;
    commit.parents.push_back(first);
    if (second == kParentNone) return commit;
    if ((second & kHighBit) == 0) {
        if (second >= limit) return std::nullopt;
        commit.parents.push_back(second);
        return commit;
    }
    // An octopus merge: the second and later parents are in the extra edge list.
    for (std::size_t i = second & ~kHighBit; i < layer->edge_count; ++i) {
        const std::uint32_t edge = be32(b, layer->edges + 4 * i);
        const std::uint32_t parent = edge & ~kHighBit;
        if (parent >= limit) return std::nullopt;
        commit.parents.push_back(parent);
        if (edge & kHighBit) return commit;
    }
    return std::nullopt;  // the list runs off the chunk
}

}  // namespace git_client
