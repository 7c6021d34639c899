#pragma once
// Benchmarks beside their yardsticks: runs the registered benchmarks as
// BENCHMARK_MAIN does, then prints each named ratio of two of them (real time
// per iteration, and CPU time of the measuring thread), with both times and
// the target.
//
//   int main(int argc, char** argv) {
//       return ferrovanta::bench::run_with_ratios(argc, argv, {
//           {"parse vs simdjson", "BM_SimdjsonParse", "BM_Parse", ">= 0.5"}});
//   }
//
// A ratio is numerator time / denominator time, so "speed relative to the
// yardstick" puts the yardstick first.

#include <string>
#include <vector>

namespace ferrovanta::bench {

struct Ratio {
    std::string label;
    std::string numerator;    // benchmark name (as printed, without the "/..." suffixes)
    std::string denominator;
    std::string target;       // shown as it stands
};

int run_with_ratios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace ferrovanta::bench
