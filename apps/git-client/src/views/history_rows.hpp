#pragma once
// Where the commit list's rows were last drawn, kept as the list's geometry
// rather than a rectangle per commit, so that a frame costs the same however
// long the history is; and the graph's edges indexed by the rows they cross,
// so that a frame strokes only the edges in view.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <vector>

#include "framework/geometry.hpp"
#include "repository/commit_graph.hpp"

namespace git_client {

struct CommitListRows {
    std::size_t count = 0;  // rows of the list; 0 until a list is drawn
    double x0 = 0.0;
    double x1 = 0.0;
    double first_top = 0.0;  // top of row 0 (above the list when scrolled)
    vesk_ui::Rect area;      // the list's own area (below the filter bar)
    double pitch = 72.0;
    double height = 68.0;
    // The space drawn rows gave their summaries, from row `summaries_first` on.
    std::size_t summaries_first = 0;
    std::vector<vesk_ui::Rect> summaries;

    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    vesk_ui::Rect row(std::size_t i) const;
    // The row under (x, y), if any.
    std::optional<std::size_t> row_at(double x, double y) const;
    // The summary's rectangle of row `i`; empty for a row not drawn.
    vesk_ui::Rect summary(std::size_t i) const;
    void clear() { *this = CommitListRows{}; }
};

// The edges of a graph layout by the rows they cross, made once per layout.
class GraphEdgeIndex {
public:
    // Indexes `graph` unless it is the layout indexed already.
    void adopt(const GraphLayout& graph);
    // Changes whenever a different layout is indexed.
    std::uint64_t generation() const { return generation_; }
    // Calls `visit(edge)` once for every edge that crosses a row in [first, last].
    template <typename Visit>
    void for_rows(std::size_t first, std::size_t last, Visit&& visit) const;

private:
    static constexpr std::size_t kBlockRows = 64;
    const GraphLayout* graph_ = nullptr;
    const GraphEdge* first_edge_ = nullptr;
    std::size_t edge_count_ = 0;
    std::uint64_t generation_ = 0;
    std::array<GraphEdge, 2> ends_{};
    // For each block of rows, the edges that cross it, in drawing order.
    std::vector<std::vector<std::size_t>> blocks_;
};

template <typename Visit>
void GraphEdgeIndex::for_rows(std::size_t first, std::size_t last, Visit&& visit) const {
    if (!graph_ || blocks_.empty() || first > last || first / kBlockRows >= blocks_.size()) return;
    const std::size_t b1 = std::min(last / kBlockRows, blocks_.size() - 1);
    std::vector<std::size_t> crossing;
    for (std::size_t b = first / kBlockRows; b <= b1; ++b) {
        for (const std::size_t e : blocks_[b]) {
            const GraphEdge& edge = graph_->edges[e];
            if (std::max(edge.row, edge.parent_row) >= first && std::min(edge.row, edge.parent_row) <= last) {
                crossing.push_back(e);
            }
        }
    }
    // In the layout's order, as overlapping strokes were always drawn; an edge over several blocks once.
    std::sort(crossing.begin(), crossing.end());
    crossing.erase(std::unique(crossing.begin(), crossing.end()), crossing.end());
    for (const std::size_t e : crossing) visit(graph_->edges[e]);
}

}  // namespace git_client
