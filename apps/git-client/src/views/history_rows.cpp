/*
 * Maps the list geometry kept from the last paint to row rectangles and back, and files the
 * graph's edges under blocks of rows. `adopt` stores edge numbers and a pointer to the layout, not
 * a copy, so the layout must stay in place while edges are looked up.
 */
#include "views/history_rows.hpp"

#include <algorithm>
#include <cmath>

namespace git_client {

vesk_ui::Rect CommitListRows::row(std::size_t i) const {
    const double top = first_top + double(i) * pitch;
    return vesk_ui::Rect{x0, top, x1, top + height};
}

std::optional<std::size_t> CommitListRows::row_at(double x, double y) const {
    // A point above row 0 is turned away before the cast, which a negative quotient would not
    // survive. The gap below a row fails `contains`.
    if (count == 0 || pitch <= 0.0 || y < first_top) return std::nullopt;
    const auto i = static_cast<std::size_t>(std::floor((y - first_top) / pitch));
    if (i >= count || !row(i).contains(x, y)) return std::nullopt;
    return i;
}

vesk_ui::Rect CommitListRows::summary(std::size_t i) const {
    if (i < summaries_first || i - summaries_first >= summaries.size()) return {};
    return summaries[i - summaries_first];
}

void GraphEdgeIndex::adopt(const GraphLayout& graph) {
    const GraphEdge* first = graph.edges.empty() ? nullptr : graph.edges.data();
    // A layout read later may sit where an earlier one was: its end edges tell them apart too.
    if (graph_ == &graph && first_edge_ == first && edge_count_ == graph.edges.size() &&
        (graph.edges.empty() || (ends_[0] == graph.edges.front() && ends_[1] == graph.edges.back()))) {
        return;
    }
    graph_ = &graph;
    ++generation_;
    first_edge_ = first;
    edge_count_ = graph.edges.size();
    if (!graph.edges.empty()) ends_ = {graph.edges.front(), graph.edges.back()};
    blocks_.clear();
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
        const GraphEdge& edge = graph.edges[e];
        const std::size_t top = std::min(edge.row, edge.parent_row) / kBlockRows;
        // With 64 rows a block, an edge from row 60 to row 130 is filed under blocks 0, 1 and 2.
        const std::size_t bottom = std::max(edge.row, edge.parent_row) / kBlockRows;
        if (blocks_.size() <= bottom) blocks_.resize(bottom + 1);
        for (std::size_t b = top; b <= bottom; ++b) blocks_[b].push_back(e);
    }
}

}  // namespace git_client
