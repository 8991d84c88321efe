// Face mesher core generation: triangles per second of the frontal
// generation and the surface optimisation, on a square and a cylinder.

#include <benchmark/benchmark.h>

#include <cmath>

#include "plexura/bench/fmc_bench_run.h"
#include "plexura/tests/fmc_faces.h"
#include "quorvane/context.h"

namespace {

using fmc_test::Face;

void run(benchmark::State &state, const Face &face) { fmc_bench_run(state, face); }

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
