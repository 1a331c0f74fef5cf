/*
 * Walks the rows from top to bottom over a list of lanes, where an occupied lane holds the id of
 * the commit its line is heading for. A row takes the lane waiting for it or a free one, then
 * books lanes for its parents and records an edge to each. The lanes and the row index hold views
 * into the rows' own id strings, so those must not change or move during the layout.
 */
#include "repository/commit_graph.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace git_client {
namespace {

using Lanes = std::vector<std::optional<std::string_view>>;

std::optional<std::size_t> lane_holding(const Lanes& lanes, std::string_view id) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i] && *lanes[i] == id) return i;
    }
    return std::nullopt;
}

std::size_t free_lane(Lanes& lanes) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (!lanes[i]) return i;
    }
    lanes.emplace_back();
    return lanes.size() - 1;
}

}  // namespace

GraphLayout layout_graph(std::vector<CommitRow>& rows) {
    std::unordered_map<std::string_view, std::size_t> row_of;
    row_of.reserve(rows.size() * 2);
    for (std::size_t r = 0; r < rows.size(); ++r) row_of[rows[r].id] = r;

    GraphLayout layout;
    layout.row_lanes.assign(rows.size(), 0);
    std::size_t width = 0;
    Lanes lanes;

    for (std::size_t r = 0; r < rows.size(); ++r) {
        CommitRow& row = rows[r];
        const auto held_row = lane_holding(lanes, row.id);
        const std::size_t lane = held_row ? *held_row : free_lane(lanes);
        layout.row_lanes[r] = lane;
        row.lane = lane;
        // Released before the parents are placed: if the first parent already waits in another
        // lane, a second parent can reuse this one.
        lanes[lane].reset();

        for (std::size_t j = 0; j < row.parents.size(); ++j) {
            const std::string_view parent = row.parents[j];
            auto found = row_of.find(parent);
            // A parent outside the given rows gets neither an edge nor a lane.
            if (found == row_of.end()) continue;
            std::size_t parent_lane;
            if (auto held = lane_holding(lanes, parent)) {
                parent_lane = *held;
            } else if (j == 0) {
                parent_lane = lane;
                lanes[lane] = parent;
            } else {
                parent_lane = free_lane(lanes);
                lanes[parent_lane] = parent;
            }
            layout.edges.push_back(GraphEdge{r, lane, found->second, parent_lane});
        }
        // Lanes are emptied but not removed, so the list's size is the widest point so far.
        width = std::max(width, lanes.size());
    }
    layout.width = std::max<std::size_t>(width, 1);
    return layout;
}

}  // namespace git_client
