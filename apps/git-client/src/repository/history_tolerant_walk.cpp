/*
 * Lists commits reachable from a set of tips, children before parents, even when some parents
 * cannot be read. It first loads the whole readable graph into a map keyed by hexadecimal id, then
 * counts each commit's readable children, and last emits commits from a priority queue as their
 * counts reach zero. Commits with a missing parent, or listed in the shallow file, are noted as
 * boundaries along the way.
 */
#include "repository/history_tolerant_walk.hpp"

#include <fstream>
#include <queue>
#include <unordered_map>

#include "repository/git_handles.hpp"
#include "repository/oid_text.hpp"

namespace git_client {
namespace {

struct Node {
    git_oid id;
    std::int64_t time = 0;
    std::vector<std::string> parents;  // readable parents only
    std::size_t children = 0;          // readable children not yet emitted
    std::size_t order = 0;             // discovery order, to break time ties
};

}  // namespace

std::unordered_set<std::string> shallow_commits(git_repository* repo) {
    std::unordered_set<std::string> ids;
    const char* common = git_repository_commondir(repo);
    if (common == nullptr) return ids;
    // The name is appended without a separator, relying on libgit2 ending the folder with a slash.
    // Without such a file the loop reads nothing and the set stays empty.
    std::ifstream in(std::string(common) + "shallow");
    for (std::string line; std::getline(in, line);) {
        if (line.size() >= 40) ids.insert(line.substr(0, 40));
    }
    return ids;
}

TolerantWalk tolerant_walk(git_repository* repo, const std::vector<git_oid>& tips, std::size_t limit) {
    TolerantWalk out;
    out.shallow = shallow_commits(repo);

    // Read every reachable commit that exists; the walk order needs the whole
    // graph, as git's own date order does.
    std::unordered_map<std::string, Node> nodes;
    std::vector<std::string> stack;
    // Returns whether the commit is readable, queuing it on first sight. A known id returns true
    // at once, which keeps shared ancestors from being read twice.
    auto visit = [&](const git_oid& id) -> bool {
        std::string hex = oid_hex(id);
        if (nodes.count(hex) != 0) return true;
        GitPtr<git_commit> commit;
        if (git_commit_lookup(out_ptr(commit), repo, &id) < 0) return false;
        Node node;
        node.id = id;
        node.time = git_commit_time(commit.get());
        node.order = nodes.size();
        if (out.shallow.count(hex) == 0) {
            const unsigned count = git_commit_parentcount(commit.get());
            for (unsigned i = 0; i < count; ++i) {
                if (const git_oid* parent = git_commit_parent_id(commit.get(), i)) node.parents.push_back(oid_hex(*parent));
            }
        } else {
            out.boundary.insert(hex);
        }
        nodes.emplace(hex, std::move(node));
        stack.push_back(std::move(hex));
        return true;
    };
    for (const git_oid& tip : tips) visit(tip);
    while (!stack.empty()) {
        // Moved out before the loop, since visit pushes onto the same stack.
        const std::string hex = std::move(stack.back());
        stack.pop_back();
        std::vector<std::string> readable;
        // visit may add nodes during this loop; an unordered_map keeps references to its elements
        // valid when it grows, so the parents list stays put.
        for (const std::string& parent : nodes.at(hex).parents) {
            git_oid pid;
            if (git_oid_fromstr(&pid, parent.c_str()) == 0 && visit(pid)) readable.push_back(parent);
            else out.boundary.insert(hex);
        }
        nodes.at(hex).parents = std::move(readable);
    }
    for (auto& [hex, node] : nodes) {
        for (const std::string& parent : node.parents) ++nodes.at(parent).children;
    }

    // Children first; among the commits ready to show, the newest first.
    auto older = [&](const Node* a, const Node* b) {
        // The queue's top is its greatest element, so ranking older commits lower brings the
        // newest out first. On equal times the one discovered earlier wins.
        if (a->time != b->time) return a->time < b->time;
        return a->order > b->order;
    };
    std::priority_queue<Node*, std::vector<Node*>, decltype(older)> ready(older);
    for (auto& [hex, node] : nodes) {
        if (node.children == 0) ready.push(&node);
    }
    while (!ready.empty() && out.ids.size() < limit) {
        Node* node = ready.top();
        ready.pop();
        out.ids.push_back(node->id);
        for (const std::string& parent : node->parents) {
            Node& p = nodes.at(parent);
            // If A has parents B and C, and C has parent B, B starts at 2, drops to 1 after A and
            // becomes ready only after C.
            if (--p.children == 0) ready.push(&p);
        }
    }
    return out;
}

}  // namespace git_client
