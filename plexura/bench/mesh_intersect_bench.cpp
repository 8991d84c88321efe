// The segment-against-triangle test the intersection passes run for every
// element-edge pair the grid brings together: random pairs in a unit box.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "plexura/kernel/mesh/pxr_intersect.h"

namespace {

void BM_TriangleSegmentBoxed(benchmark::State &state) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> x(0, 1);
  std::vector<double> points(15 * 1024);
  for (double &p : points) p = x(rng);
  long hits = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < points.size(); i += 15) {
      const double *p = &points[i];
      hits += pxr_triangle_segment_intersect_boxed(p, p + 3, p + 6, p + 9, p + 12, nullptr, 0.0, 1);
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(points.size() / 15));
}
BENCHMARK(BM_TriangleSegmentBoxed);

}  // namespace
