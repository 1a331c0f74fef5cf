#include "repository/date_order_walk.hpp"

#include <algorithm>
#include <limits>
#include <queue>
#include <unordered_map>

#include "repository/commit_headers.hpp"
#include "repository/git_handles.hpp"
#include "repository/history_rewrites.hpp"

namespace git_client {
namespace {

constexpr std::uint64_t kInfinity = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct Node {
    git_oid id{};
    std::uint32_t graph_pos = kNone;
    bool parsed = false;
    bool in_indegree_queue = false;
    std::uint64_t time = 0;
    std::uint64_t generation = kInfinity;  // commits the graph lacks sit above all of it
    std::vector<std::uint32_t> parents;    // node indices
    int indegree = 0;                      // 0: not counted yet; else 1 + children counted
};

// The walk git runs when generation numbers are available: an indegree walk
// that counts children only down to the lowest generation met so far, and a
// date-ordered queue of commits whose children are all shown. Ties in either
// queue go to the commit queued first, as in git's priority queue.
class Walker {
public:
    // `ahead`: headers already read, which the walk takes instead of reading them.
    Walker(git_odb* odb, const CommitGraphFile* graph, HeaderTable ahead, const HistoryRewrites* rewrites)
        : odb_(odb), graph_(graph), ahead_(std::move(ahead)), rewrites_(rewrites) {
        if (graph_ != nullptr) {
            by_pos_.assign(graph_->size(), kNone);
            nodes_.reserve(graph_->size());
        }
    }

    std::optional<std::vector<WalkedCommit>> run(const std::vector<git_oid>& tips, std::size_t limit) {
        std::vector<std::uint32_t> starts;
        for (const git_oid& tip : tips) {
            const std::uint32_t n = node_for(tip);
            if (std::find(starts.begin(), starts.end(), n) == starts.end()) starts.push_back(n);
        }
        for (std::uint32_t n : starts) {
            if (!parse(n)) return std::nullopt;
        }
        std::stable_sort(starts.begin(), starts.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return nodes_[a].time > nodes_[b].time; });
        for (std::uint32_t n : starts) {
            push_indegree(n);
            min_generation_ = std::min(min_generation_, nodes_[n].generation);
            nodes_[n].indegree = 1;
        }
        if (!count_indegrees()) return std::nullopt;
        for (std::uint32_t n : starts) {
            if (nodes_[n].indegree == 1) push_topo(n);
        }

        std::vector<WalkedCommit> out;
        while (out.size() < limit && !topo_.empty()) {
            const std::uint32_t n = topo_.top().node;
            topo_.pop();
            nodes_[n].indegree = 0;
            WalkedCommit row;
            row.id = nodes_[n].id;
            row.time = nodes_[n].time;
            row.from_graph = nodes_[n].graph_pos != kNone;
            for (std::uint32_t p : nodes_[n].parents) row.parents.push_back(nodes_[p].id);
            out.push_back(std::move(row));
            if (out.size() == limit) break;
            // Copied: parsing a parent may grow the node table.
            const std::vector<std::uint32_t> parents = nodes_[n].parents;
            for (std::uint32_t p : parents) {
                if (!parse(p)) return std::nullopt;
                if (nodes_[p].generation < min_generation_) {
                    min_generation_ = nodes_[p].generation;
                    if (!count_indegrees()) return std::nullopt;
                }
                // Every child of a commit at or above the lowest generation is counted.
                if (nodes_[p].indegree < 2) return std::nullopt;
                if (--nodes_[p].indegree == 1) push_topo(p);
            }
        }
        return out;
    }

private:
    struct TopoEntry {
        std::uint64_t time;
        std::uint64_t seq;
        std::uint32_t node;
        bool operator<(const TopoEntry& o) const {  // lower priority
            if (time != o.time) return time < o.time;
            return seq > o.seq;
        }
    };
    struct IndegreeEntry {
        std::uint64_t generation;
        std::uint64_t time;
        std::uint64_t seq;
        std::uint32_t node;
        bool operator<(const IndegreeEntry& o) const {
            if (generation != o.generation) return generation < o.generation;
            if (time != o.time) return time < o.time;
            return seq > o.seq;
        }
    };

    // Commits the graph holds are found by position, the others by id.
    std::uint32_t node_for(const git_oid& id) {
        if (graph_ != nullptr) {
            if (auto pos = graph_->position(id)) return node_at(*pos);
        }
        if (auto it = by_id_.find(id); it != by_id_.end()) return it->second;
        Node node;
        node.id = id;
        const auto n = static_cast<std::uint32_t>(nodes_.size());
        by_id_.emplace(id, n);
        nodes_.push_back(std::move(node));
        return n;
    }

    std::uint32_t node_at(std::uint32_t pos) {
        if (by_pos_[pos] != kNone) return by_pos_[pos];
        Node node;
        node.id = graph_->id_at(pos);
        node.graph_pos = pos;
        const auto n = static_cast<std::uint32_t>(nodes_.size());
        by_pos_[pos] = n;
        nodes_.push_back(std::move(node));
        return n;
    }

    // Reads parents, time and generation: from the graph when it has the
    // commit, else from the object. False when neither can be read, or the
    // graph contradicts itself (a parent not older in generation).
    bool parse(std::uint32_t n) {
        if (nodes_[n].parsed) return true;
        std::vector<std::uint32_t> parents;
        if (nodes_[n].graph_pos != kNone) {
            auto commit = graph_->commit_at(nodes_[n].graph_pos);
            if (!commit) return false;
            nodes_[n].time = commit->time;
            nodes_[n].generation = commit->generation;
            for (std::uint32_t pos : commit->parents) {
                const std::uint32_t p = node_at(pos);
                auto parent = graph_->commit_at(pos);
                if (!parent) return false;
                const bool capped = commit->generation == CommitGraphFile::kMaxGeneration;
                if (parent->generation > commit->generation || (parent->generation == commit->generation && !capped)) {
                    return false;
                }
                parents.push_back(p);
            }
        } else {
            const git_oid id = nodes_[n].id;
            std::optional<CommitHeader> header;
            if (auto read = ahead_.find(id); read != ahead_.end() && read->second) {
                header = std::move(read->second);
                ahead_.erase(read);
            } else {
                header = read_commit_header(odb_, id, rewrites_);
            }
            if (!header) return false;
            nodes_[n].time = header->time;
            for (const git_oid& parent : header->parents) parents.push_back(node_for(parent));
        }
        nodes_[n].parents = std::move(parents);
        nodes_[n].parsed = true;
        return true;
    }

    void push_indegree(std::uint32_t n) {
        if (nodes_[n].in_indegree_queue) return;
        nodes_[n].in_indegree_queue = true;
        indegree_.push({nodes_[n].generation, nodes_[n].time, seq_++, n});
    }

    void push_topo(std::uint32_t n) { topo_.push({nodes_[n].time, seq_++, n}); }

    // Counts children of every commit down to the lowest generation met:
    // a commit below it cannot have an uncounted child.
    bool count_indegrees() {
        while (!indegree_.empty() && indegree_.top().generation >= min_generation_) {
            const std::uint32_t n = indegree_.top().node;
            indegree_.pop();
            if (!parse(n)) return false;
            const std::vector<std::uint32_t> parents = nodes_[n].parents;
            for (std::uint32_t p : parents) {
                if (!parse(p)) return false;
                Node& parent = nodes_[p];
                parent.indegree = parent.indegree != 0 ? parent.indegree + 1 : 2;
                push_indegree(p);
            }
        }
        return true;
    }

    git_odb* odb_;
    const CommitGraphFile* graph_;
    HeaderTable ahead_;
    const HistoryRewrites* rewrites_;
    std::vector<Node> nodes_;
    std::unordered_map<git_oid, std::uint32_t, OidHash, OidEqual> by_id_;
    std::vector<std::uint32_t> by_pos_;  // graph position -> node
    std::priority_queue<IndegreeEntry> indegree_;
    std::priority_queue<TopoEntry> topo_;
    std::uint64_t seq_ = 0;
    std::uint64_t min_generation_ = kInfinity;
};

}  // namespace

std::optional<CommitGraphFile> usable_commit_graph(git_repository* repo, const HistoryRewrites& rewrites) {
    // git ignores the commit-graph where commits are replaced or grafted; the
    // graph's parents would then disagree with what is shown.
    const char* common = git_repository_commondir(repo);
    if (common == nullptr || !rewrites.empty()) return std::nullopt;
    return CommitGraphFile::open(std::string(common) + "objects");
}

std::optional<std::vector<WalkedCommit>> date_order_walk(git_repository* repo, const std::vector<git_oid>& tips,
                                                         std::size_t limit, const CommitGraphFile* graph,
                                                         const HistoryRewrites* rewrites) {
    if (tips.empty() || limit == 0) return std::vector<WalkedCommit>{};
    GitPtr<git_odb> odb;
    if (git_repository_odb(out_ptr(odb), repo) < 0) return std::nullopt;
    // Without generation numbers the walk reads every reachable commit before
    // its first row: they are read ahead at once, on two threads.
    HeaderTable ahead = graph == nullptr ? read_reachable_headers(repo, odb.get(), tips, rewrites) : HeaderTable{};
    return Walker(odb.get(), graph, std::move(ahead), rewrites).run(tips, limit);
}

}  // namespace git_client
