// layout_graph on 400 history rows with branches and merges.
//
//   bench_graph_layout [runs]
#include <cstdio>
#include <string>

#include "bench_util.hpp"
#include "repository/commit_graph.hpp"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    // Newest first: a main line where every 10th commit merges a side line of
    // four commits, plus a few tips whose parents lie outside the window.
    std::vector<git_client::CommitRow> rows;
    auto id = [](int n) {
        std::string s = std::to_string(n);
        return std::string(40 - s.size(), '0') + s;
    };
    for (int n = 0; n < 400; ++n) {
        git_client::CommitRow row;
        row.id = id(n);
        if (n % 10 == 0) {
            row.parents = {id(n + 5), id(n + 1)};
        } else if (n % 10 < 5) {
            row.parents = {id(n + 1)};
        } else {
            row.parents = {id(n + 1 == 400 ? 1000 : n + 1)};
        }
        if (n % 97 == 3) row.parents.push_back(id(5000 + n));
        rows.push_back(std::move(row));
    }
    std::size_t width = 0;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto copy = rows;
        times.push_back(bench::seconds_of([&] { width = git_client::layout_graph(copy).width; }));
    }
    std::printf("layout_graph on %zu rows: median %.1f us, width %zu\n", rows.size(), bench::median(times) * 1e6, width);
    return 0;
}
