/*
 * Lays out small hand-written commit lists, newest first, and compares the returned lanes, edges
 * and lane count with a table, then checks that the rows passed in carry the same lanes.
 */
#include <gtest/gtest.h>

#include "repository/commit_graph.hpp"

using namespace git_client;

namespace {
CommitRow row(std::string id, std::vector<std::string> parents) {
    CommitRow r;
    r.id = std::move(id);
    r.parents = std::move(parents);
    // A stale value that no case expects, so a row whose lane is left unwritten shows up.
    r.lane = 77;
    return r;
}
}  // namespace

TEST(LayoutGraph, Cases) {
    struct Case {
        std::string name;
        std::vector<CommitRow> rows;
        GraphLayout expected;
    };
    // An edge reads row, lane, row, lane: in "merge", {0, 0, 1, 1} joins m in row 0, lane 0 to f
    // in row 1, lane 1. A parent not in the list gets no edge.
    const std::vector<Case> cases = {
        {"empty", {}, {{}, {}, 1}},
        {"linear",
         {row("c", {"b"}), row("b", {"a"}), row("a", {})},
         {{0, 0, 0}, {{0, 0, 1, 0}, {1, 0, 2, 0}}, 1}},
        {"merge",
         {row("m", {"a", "f"}), row("f", {"a"}), row("a", {})},
         {{0, 1, 0}, {{0, 0, 2, 0}, {0, 0, 1, 1}, {1, 1, 2, 0}}, 2}},
        {"converging tips",
         {row("t1", {"p"}), row("t2", {"p"}), row("p", {})},
         {{0, 1, 0}, {{0, 0, 2, 0}, {1, 1, 2, 0}}, 2}},
        {"parent outside the window",
         {row("b", {"a"}), row("x", {"gone"}), row("a", {})},
         {{0, 1, 0}, {{0, 0, 2, 0}}, 2}},
        {"emptied lane is reused",
         {row("t", {"gone"}), row("u", {"v"}), row("v", {})},
         {{0, 0, 0}, {{1, 0, 2, 0}}, 1}},
    };
    // Copied because the table is const and the layout writes into the rows it is given.
    for (auto c : cases) {
        GraphLayout layout = layout_graph(c.rows);
        EXPECT_EQ(layout, c.expected) << c.name;
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(c.rows[i].lane, layout.row_lanes[i]) << c.name;
    }
}
