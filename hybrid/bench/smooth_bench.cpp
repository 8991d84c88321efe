// The mixed-element smoother on a grid of hexahedra, pyramids, prisms and
// tetrahedra (about 10^6 elements at n = 64), with 1, 4 and 8 workers:
// element visits per second over its ten iterations, and peak bytes per
// element.

#include <benchmark/benchmark.h>

#include "hybrid/kernel/smoother/hyb_smooth.h"
#include "hybrid/tests/mixed_grid.h"
#include "quorvane/context.h"
#include "testing/alloc_meter.h"

namespace {

void BM_HybridSmoother(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0)), workers = static_cast<int>(state.range(1));
  quorvane_context_t *ctx = quorvane_context_new();
  hyb_test::Mixed grid(n);
  grid.jitter(0.15, 1);
  quorvane_mesh_t *m = grid.in_memory(ctx);
  const double elements =
      static_cast<double>(grid.tets.size() + grid.pyramids.size() + grid.prisms.size() + grid.hexas.size());
  long long peak = 0;
  double visits = 0;
  for (auto _ : state) {
    qv_bench::reset_peak();
    const long long before = qv_bench::bytes_held();
    if (hyb_smooth_run(m, workers, 0) != 0) state.SkipWithError("smoother failed");
    peak = qv_bench::peak_bytes() - before;
    visits += 10 * elements;  // ten smoothing iterations
  }
  state.counters["elements"] = elements;
  state.counters["element_iterations_per_s"] = benchmark::Counter(visits, benchmark::Counter::kIsRate);
  state.counters["peak_bytes_per_element"] = static_cast<double>(peak) / elements;
  quorvane_mesh_delete(m);
  quorvane_context_delete(ctx);
}

BENCHMARK(BM_HybridSmoother)->Args({64, 1})->Args({64, 4})->Args({64, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
