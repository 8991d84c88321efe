// Face mesher core kernels: Delaunay insertion of random points in a square,
// and insertion plus edge recovery of a large face boundary.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "plexura/tests/fmc_domains.h"
#include "quorvane/context.h"

namespace {

using fmc_test::Domain;
using fmc_test::Point;

Domain random_points(int n) {
  Domain d;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(0, 1);
  for (int i = 0; i < n; ++i) d.points.push_back({x(rng), x(rng)});
  return d;
}

// About n boundary vertices: a wavy outer loop holding a grid of square
// holes, a tenth of the vertices each way round the holes.
Domain holed_face(int n) {
  Domain d;
  const int outer = n / 2;
  std::vector<Point> loop;
  for (int i = 0; i < outer; ++i) {
    const double a = 2 * M_PI * i / outer;
    const double radius = 1 + 0.05 * std::sin(40 * a);
    loop.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  d.loop(loop);
  const int holes = 10;
  const int per_side = (n - outer) / (holes * holes * 4);
  for (int i = 0; i < holes; ++i)
    for (int j = 0; j < holes; ++j) {
      const double u = -0.6 + 1.2 * i / holes, v = -0.6 + 1.2 * j / holes;
      d.loop(fmc_test::rectangle(u, v, u + 0.06, v + 0.06, per_side, true));
    }
  return d;
}

void run(benchmark::State &state, const Domain &d) {
  quorvane_context_t *context = quorvane_context_new();
  for (auto _ : state) {
    state.PauseTiming();
    pxr_fmc *r = fmc_test::build(context, d);
    state.ResumeTiming();
    if (!r || pxr_fmc_insert_boundary(r) != 0) state.SkipWithError("insertion failed");
    state.PauseTiming();
    benchmark::DoNotOptimize(r->triangle_count);
    pxr_fmc_delete(r);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(d.points.size()));
  quorvane_context_delete(context);
}

void BM_FmcRandomPointsInSquare(benchmark::State &state) { run(state, random_points(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_FmcRandomPointsInSquare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FmcBoundaryInsertAndRecover(benchmark::State &state) {
  run(state, holed_face(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_FmcBoundaryInsertAndRecover)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FmcCombRecovery(benchmark::State &state) {
  Domain d;
  d.loop(fmc_test::comb(static_cast<int>(state.range(0))));
  run(state, d);
}
BENCHMARK(BM_FmcCombRecovery)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
