// Nearest-point queries per second over 10^3, 10^5 and 10^6 random points.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "hybrid/kernel/tree/hyb_point_tree.h"

namespace {

void BM_PointTreeNearest(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> points(3 * static_cast<std::size_t>(n));
  for (double &x : points) x = u(rng);
  hyb_point_tree *tree = hyb_point_tree_new(n, points.data(), points.data() + 3);
  std::vector<double> queries(3 * 4096);
  for (double &x : queries) x = u(rng);
  std::size_t i = 0;
  double d = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hyb_point_tree_nearest(tree, &queries[3 * (i++ & 4095)], 0, &d));
  }
  state.SetItemsProcessed(static_cast<long long>(state.iterations()));
  hyb_point_tree_free(tree);
}

BENCHMARK(BM_PointTreeNearest)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace
