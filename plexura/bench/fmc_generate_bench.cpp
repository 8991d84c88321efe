// Face mesher core generation: triangles per second of the frontal
// generation and the surface optimisation, on a square and a cylinder.

#include <benchmark/benchmark.h>

#include <cmath>

#include "plexura/tests/fmc_faces.h"
#include "quorvane/context.h"

namespace {

using fmc_test::Face;

void run(benchmark::State &state, Face face) {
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
}

void BM_FmcGenerateSquare(benchmark::State &state) {
  cad_test::Plane plane = fmc_test::unit_plane();
  Face face{cad_test::plane_surface, &plane, {0, 0}, {1, 1}, {}};
  face.size.h = 1.0 / static_cast<double>(state.range(0));
  run(state, face);
}
BENCHMARK(BM_FmcGenerateSquare)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_FmcGenerateCylinder(benchmark::State &state) {
  cad_test::Cylinder cylinder{1};
  Face face{cad_test::cylinder_surface, &cylinder, {0, 0}, {M_PI, 1}, {}};
  face.size.h = 1.0 / static_cast<double>(state.range(0));
  run(state, face);
}
BENCHMARK(BM_FmcGenerateCylinder)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
