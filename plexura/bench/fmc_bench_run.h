#ifndef QV_PLEXURA_BENCH_FMC_BENCH_RUN_H
#define QV_PLEXURA_BENCH_FMC_BENCH_RUN_H

// Times the face mesher core's generation and optimisation of `face`, the
// set-up and the count outside the clock; items are the triangles made.
// Returns their total over the iterations.

#include <benchmark/benchmark.h>

#include "plexura/tests/fmc_faces.h"
#include "quorvane/context.h"

inline long fmc_bench_run(benchmark::State &state, fmc_test::Face face) {
  quorvane_context_t *context = quorvane_context_new();
  long triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int status = 0;
    pxr_fmc *r = fmc_test::prepare(context, face, &status);
    state.ResumeTiming();
    if (!r || pxr_fmc_generate(r) != 0 || pxr_fmc_optimise(r) != 0) state.SkipWithError("generation failed");
    state.PauseTiming();
    if (r)
      for (int t = 1; t <= r->triangle_count; ++t)
        triangles += r->triangles[t].v[0] != 0 && !(r->triangles[t].flags & kFmcTriangleOutside);
    pxr_fmc_delete(r);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(triangles);
  quorvane_context_delete(context);
  return triangles;
}

#endif
