// The chordal refinement of a coarse cylinder: 60 x 40 cells of the unit
// cylinder's (u,v), a centroid far off the surface in every triangle.

#include <benchmark/benchmark.h>

#include "plexura/bench/bench_grid.h"
#include "testing/cad_shapes.h"
#include "plexura/kernel/mesh/pxr_refine.h"

namespace {

// Times the chordal splitting pass on a grid that coarse_cylinder samples from the CAD face. The
// pass adds elements, so each iteration starts from a new mesh built with the clock paused. The
// growth in element count is reported per iteration.
constexpr int kColumns = 60, kRows = 40;
constexpr double kStep = 0.1;

pxr_mesh *coarse_cylinder(quorvane_context_t *context, quorvane_cad_face_t *face) {
  pxr_mesh *mesh = bench_grid_on_face(context, face, kColumns, kRows, [face](int i, int j, double uv[2], double xyz[3]) {
    uv[0] = i * kStep, uv[1] = j * kStep;
    quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  // Must come before the record lookup, whose result is dereferenced at once.
  if (!mesh || mesh->element_count == 0) return mesh;
  (*pxr_map_find(mesh->face_records, static_cast<const void *>(face)))->uv_tolerance = 1e-12;
  // An arc of 0.1 on a unit circle bows 1 - cos(0.05), about 0.00125, from its chord: some twelve
  // times this tolerance.
  mesh->chordal_tolerance = 1e-4;
  return mesh;
}

void BM_ChordalRefinementOfACoarseCylinder(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  cad_test::Cylinder cylinder{1.0};
  quorvane_cad_face_t *face =
      quorvane_cad_face_new(quorvane_cad_new(context), 1, cad_test::cylinder_surface, &cylinder);
  long long added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pxr_mesh *mesh = coarse_cylinder(context, face);
    // The starting elements are subtracted later, so that only those added by the pass are
    // counted.
    const int before = mesh->element_count;
    state.ResumeTiming();
    if (pxr_mpp_split_chordal_triangles(mesh) != 0) state.SkipWithError("chordal pass failed");
    added += mesh->element_count - before;
    state.PauseTiming();
    pxr_mesh_delete(mesh);
    state.ResumeTiming();
  }
  state.counters["elements added"] = benchmark::Counter(static_cast<double>(added), benchmark::Counter::kAvgIterations);
  quorvane_context_delete(context);
}
BENCHMARK(BM_ChordalRefinementOfACoarseCylinder)->Unit(benchmark::kMillisecond);

}  // namespace
