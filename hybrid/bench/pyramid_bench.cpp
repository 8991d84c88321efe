// The pyramid stage on the inside of a cube of n x n quadrangles a face
// (6 n^2 quadrangles): pyramids per second.

#include <benchmark/benchmark.h>

#include "hybrid/src/hyb_pyramid_stage.h"
#include "hybrid/tests/quad_surfaces.h"
#include "quorvane/context.h"
#include "quorvane/hybrid.h"

namespace {

// Times hyb_pyramid_filling alone: one input mesh serves the whole run, while each pass builds and
// frees its own kmesh with the timer paused.
void BM_HybridPyramidStage(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  quorvane_context_t *ctx = quorvane_context_new();
  quorvane_hybrid_session_t *session = quorvane_hybrid_session_new(ctx);
  quorvane_mesh_t *in = hyb_test::quad_surface_in_memory(ctx, hyb_test::quad_box(n));
  long pyramids = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Built anew each pass, so no timed call starts from a kmesh that an earlier call has already
    // worked on.
    kmesh *k = kmesh_new_from_mesh(ctx, in, 0, 0);
    state.ResumeTiming();
    // SkipWithError does not leave the loop body, so the rest of this pass still runs and k is
    // freed.
    if (hyb_pyramid_filling(session, k, 1e300) != 0) state.SkipWithError("pyramid stage failed");
    state.PauseTiming();
    pyramids += k->pyramid_count;
    state.counters["quadrangles"] = 6.0 * n * n;
    kmesh_free(k);
    state.ResumeTiming();
  }
  // kIsRate divides the total over all passes by the measured time, which leaves out the paused
  // stretches.
  state.counters["pyramids_per_s"] = benchmark::Counter(static_cast<double>(pyramids), benchmark::Counter::kIsRate);
  quorvane_mesh_delete(in);
  quorvane_hybrid_session_delete(session);
  quorvane_context_delete(ctx);
}

// 9,600, 38,400 and 96,000 quadrangles.
BENCHMARK(BM_HybridPyramidStage)->Arg(40)->Arg(80)->Arg(126)->Unit(benchmark::kMillisecond);

}  // namespace
