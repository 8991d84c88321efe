// Hilbert sort of random points, on one worker and on every processor.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tetra/kernel/geometry/hilbert_sort.h"

namespace {

// Sorts one fixed set of uniform random points in the unit cube over and over, with the point and
// thread counts taken from the benchmark's arguments. The worker context is started before the
// timed loop and stopped after it, so neither step is measured.
void BM_HilbertSort(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> xyz(3 * static_cast<std::size_t>(n));
  for (double &v : xyz) v = u(rng);
  const double box[6] = {0, 0, 0, 1, 1, 1};
  // The key array is one record longer than the number of points.
  std::vector<plp_key_record> keys(static_cast<std::size_t>(n) + 1);
  plp_context *context = plp_init(threads);
  if (!context) {
    state.SkipWithError("no worker threads");
    return;
  }
  int used = 0;
  plp_get_info(context, &used, nullptr);
  // Reports the number of workers in use, since an argument of 0 doesn't tell it.
  state.counters["threads"] = used;
  for (auto _ : state) {
    if (!plp_hilbert_sort_points(context, n, box, xyz.data(), keys.data())) state.SkipWithError("sort failed");
    benchmark::DoNotOptimize(keys.data());
  }
  plp_stop(context);
  state.SetItemsProcessed(state.iterations() * n);
}

// Thread count 0: every processor online.
BENCHMARK(BM_HilbertSort)
    ->ArgNames({"points", "threads"})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({10000000, 1})
    ->Args({10000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

