#pragma once
// Lane assignment for the history graph: a pure function of commit ids and
// parent ids.
#include <cstddef>
#include <vector>

#include "repository/snapshot.hpp"

namespace git_client {

struct GraphEdge {
    std::size_t row = 0;         // the child's row
    std::size_t lane = 0;        // the child's lane
    std::size_t parent_row = 0;
    std::size_t parent_lane = 0; // the lane the line ends in at the parent

    bool operator==(const GraphEdge&) const = default;
};

struct GraphLayout {
    std::vector<std::size_t> row_lanes;
    std::vector<GraphEdge> edges;
    std::size_t width = 1;

    bool operator==(const GraphLayout&) const = default;
};

// Lays out `rows` (newest first) and stores each row's lane in `CommitRow::lane`.
GraphLayout layout_graph(std::vector<CommitRow>& rows);

}  // namespace git_client
