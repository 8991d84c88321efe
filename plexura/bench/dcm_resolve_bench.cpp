// The boundary conflict search and the thin-strip casts of the edge mesher
// on a 50 x 50 grid of square faces, every edge cut into 10 segments:
// 100,000 face segments, none in conflict and no strip thin, so every pair
// the grids bring together is classified and every ray walks to the far
// side of its face.

#include <benchmark/benchmark.h>

#include "plexura/tests/dcm_backmaps.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/tests/process_models.h"

namespace {

constexpr int kGrid = 50;
constexpr double kSegments = 10;

void BM_DcmBoundaryConflicts(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::build_grid(cad, kGrid);
  process_test::set_uv_ends(cad);
  dcm *d = dcm_create(cad, nullptr);
  dcm_load_cad(d);
  dcm_test::mark_all(d, kSegments);
  dcm_count_segments(d);
  enum { kResolve, kResolveWithSurfaceCrossings, kThinStrips };
  const auto work = state.range(0);
  if (work == kResolveWithSurfaceCrossings) d->flags |= kDcmCorrectIntersections;
  long long segments = 0;
  for (int f = 0; f < d->face_count; ++f) segments += d->faces[f].segment_count;
  for (auto _ : state) {
    // Every iteration builds its grids again.
    state.PauseTiming();
    for (int f = 0; f < d->face_count; ++f) {
      dcm_uv_grid_free(d->faces[f].uv_grid);
      d->faces[f].uv_grid = nullptr;
    }
    dcm_grid_free(d->grid);
    d->grid = nullptr;
    state.ResumeTiming();
    benchmark::DoNotOptimize(work == kThinStrips ? dcm_split_thin_strips(d) : dcm_resolve_intersections(d));
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["segments/s"] =
      benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kIsIterationInvariantRate);
  dcm_delete(d);
  quorvane_context_delete(context);
}
// 0: the conflict repair, 1: with the 3D crossing refinement, 2: the thin strips.
BENCHMARK(BM_DcmBoundaryConflicts)->Arg(0)->Arg(1)->Arg(2)->ArgName("work")->Unit(benchmark::kMillisecond);

}  // namespace
