// The edge mesher's generation pass on a 100 x 100 grid of square faces,
// every edge cut into 50 segments: about a million points.

#include <benchmark/benchmark.h>

#include "plexura/tests/dcm_backmaps.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/tests/process_models.h"

namespace {

constexpr int kGrid = 100;
constexpr double kSegments = 50;

void BM_DcmGenerateGrid(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::build_grid(cad, kGrid);
  process_test::set_uv_ends(cad);
  long long points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dcm *d = dcm_create(cad, nullptr);
    dcm_load_cad(d);
    dcm_test::mark_all(d, kSegments);
    state.ResumeTiming();
    benchmark::DoNotOptimize(dcm_generate(d));
    state.PauseTiming();
    points = d->point_count;
    dcm_delete(d);
    state.ResumeTiming();
  }
  state.counters["points"] = static_cast<double>(points);
  quorvane_context_delete(context);
}
BENCHMARK(BM_DcmGenerateGrid)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
