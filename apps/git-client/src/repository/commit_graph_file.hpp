#pragma once
// git's commit-graph files (objects/info/commit-graph, or the split chain in
// objects/info/commit-graphs/): parents, commit times and generation numbers
// of commits without reading the commit objects. A file that fails any check
// (signature, checksum, chunk bounds, base chain) is not used at all; every
// entry read afterwards is bounds-checked again.
#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

struct GraphCommit {
    std::uint64_t time = 0;              // committer time, seconds
    std::uint32_t generation = 0;        // topological level: 1 for a root
    std::vector<std::uint32_t> parents;  // graph positions, in parent order
};

class CommitGraphFile {
public:
    // Topological levels stop growing here; a commit and its parent may both sit at it.
    static constexpr std::uint32_t kMaxGeneration = 0x3FFFFFFF;

    // The commit-graph of the object directory `objects_dir` (with a
    // trailing slash or not); nothing when there is none or it is malformed.
    static std::optional<CommitGraphFile> open(const std::string& objects_dir);

    // One stand-alone file's bytes (no base layers); public for tests of the checks.
    static std::optional<CommitGraphFile> parse(std::string bytes);

    std::uint32_t size() const;  // commits in all layers
    std::optional<std::uint32_t> position(const git_oid& id) const;
    git_oid id_at(std::uint32_t pos) const;  // pos < size()
    // Nothing when the entry is malformed (a parent out of range, an
    // unterminated octopus list, a generation of zero).
    std::optional<GraphCommit> commit_at(std::uint32_t pos) const;

private:
    struct Layer {
        std::string bytes;
        std::uint32_t base = 0;   // commits in the layers below
        std::uint32_t count = 0;  // commits in this layer
        std::size_t fanout = 0, oids = 0, data = 0, edges = 0;
        std::size_t edge_count = 0;
        std::string checksum_hex;
    };
    static std::optional<Layer> parse_layer(std::string bytes, std::uint32_t base_count,
                                            const std::vector<std::string>& base_hashes);
    const Layer* layer_of(std::uint32_t pos) const;

    std::vector<Layer> layers_;  // base first
};

}  // namespace git_client
