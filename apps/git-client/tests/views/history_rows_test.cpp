// The graph's edges looked up by the rows in view give exactly the edges that
// cross those rows, in the layout's order, whatever blocks they span.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "views/history_rows.hpp"

using git_client::GraphEdge;
using git_client::GraphLayout;

TEST(GraphEdgeIndex, VisibleRowsGiveTheEdgesCrossingThemInLayoutOrder) {
    GraphLayout graph;
    // Short edges, edges across one and several blocks of rows, and one drawn upwards.
    const std::pair<std::size_t, std::size_t> spans[] = {{0, 1},    {0, 200}, {63, 64},  {70, 71},  {130, 300},
                                                         {64, 127}, {299, 5}, {400, 401}, {128, 128}, {190, 260}};
    for (const auto& [row, parent] : spans) graph.edges.push_back(GraphEdge{row, 0, parent, 1});
    git_client::GraphEdgeIndex index;
    index.adopt(graph);
    const std::pair<std::size_t, std::size_t> views[] = {{0, 0},     {1, 10},    {63, 63},   {65, 70},  {128, 140},
                                                         {250, 260}, {301, 399}, {402, 900}, {0, 1000}, {127, 128}};
    for (const auto& [first, last] : views) {
        std::vector<const GraphEdge*> seen;
        index.for_rows(first, last, [&](const GraphEdge& e) { seen.push_back(&e); });
        std::vector<const GraphEdge*> expected;
        for (const GraphEdge& e : graph.edges) {
            if (std::max(e.row, e.parent_row) >= first && std::min(e.row, e.parent_row) <= last) expected.push_back(&e);
        }
        EXPECT_EQ(seen, expected) << first << ".." << last;
    }

    // Another layout in the same place with as many edges is indexed afresh.
    graph.edges.back() = GraphEdge{500, 0, 501, 0};
    index.adopt(graph);
    std::size_t found = 0;
    index.for_rows(500, 500, [&](const GraphEdge&) { ++found; });
    EXPECT_EQ(found, 1u);
}
