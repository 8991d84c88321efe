// The edge mesher's generation pass on a 100 x 100 grid of square faces,
// every edge cut into 50 segments: about a million points.

#include <benchmark/benchmark.h>

#include "edges/dcm.h"
#include "process_models.h"
#include "qv_memory.h"

namespace {

constexpr int kGrid = 100;
constexpr double kSegments = 50;

// Every use to be discretised, with a back-map of constant size.
void mark_uses(dcm *d) {
  for (int f = 0; f < d->face_count; ++f)
    for (int i = 0; i < d->faces[f].use_count; ++i) {
      dcm_edge_use &u = d->faces[f].uses[i];
      u.flags |= kDcmUseModified;
      u.backmap_count = u.support_count;
      u.backmap_abscissa = qv::alloc_array<double>(u.support_count);
      u.backmap_length = qv::alloc_array<double>(u.support_count);
      const double total = u.cumulative_length[u.support_count - 1];
      for (int k = 0; k < u.support_count; ++k) {
        u.backmap_abscissa[k] = u.cumulative_length[k];
        u.backmap_length[k] = kSegments * u.cumulative_length[k] / total;
      }
    }
}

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
    mark_uses(d);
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
