// parse_file_patch throughput on a 20 MB unified patch.
//
//   bench_patch_parse [runs]
#include <cstdio>
#include <ctime>
#include <string>

#include "bench_util.hpp"
#include "repository/diff_model.hpp"

// Builds a synthetic one-file patch in memory, then parses that same text on each run and prints
// median time and throughput, from bench::seconds_of and from process CPU time. Building happens
// before the first clock reading, so it is not measured.
int main(int argc, char** argv) {
    // Text that is not a number gives 0, which is raised to 1 so the medians have a sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string patch = "diff --git a/big.cpp b/big.cpp\nindex 1111111..2222222 100644\n--- a/big.cpp\n+++ b/big.cpp\n";
    std::uint32_t line = 1;
    while (patch.size() < 20u * 1024 * 1024) {
        patch += "@@ -" + std::to_string(line) + ",7 +" + std::to_string(line) + ",8 @@ void function_" +
                 std::to_string(line) + "()\n";
        for (int k = 0; k < 3; ++k) patch += "     int context_value_" + std::to_string(k) + " = compute(x, y);\n";
        // With six context lines, one removal and two additions give 7 old and 8 new lines,
        // matching the header's counts.
        patch += "-    return old_result(value);\n+    auto result = new_result(value);\n+    return result;\n";
        for (int k = 0; k < 3; ++k) patch += "     trailing_context(" + std::to_string(k) + ");\n";
        // Hunks start at 1, 41, 81, so their ranges do not overlap.
        line += 40;
    }
    std::size_t lines = 0;
    std::vector<double> times, cpu_times;
    for (int i = 0; i < runs; ++i) {
        const std::clock_t cpu_start = std::clock();
        times.push_back(bench::seconds_of([&] {
            lines = git_client::parse_file_patch("big.cpp", "cpp", patch).lines.size();
        }));
        cpu_times.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    }
    const double mb = static_cast<double>(patch.size()) / (1024.0 * 1024.0);
    const double t = bench::median(times);
    std::printf("patch: %.1f MB, %zu lines\n", mb, lines);
    const double cpu = bench::median(cpu_times);
    std::printf("parse_file_patch median: %.1f ms, %.0f MB/s (CPU time %.1f ms, %.0f MB/s)\n", t * 1000, mb / t,
                cpu * 1000, mb / cpu);
    return 0;
}
