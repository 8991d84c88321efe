// The chordal refinement of a coarse cylinder: 60 x 40 cells of the unit
// cylinder's (u,v), a centroid far off the surface in every triangle.

#include <benchmark/benchmark.h>

#include <array>

#include "cad_shapes.h"
#include "pxr_adjacency.h"
#include "pxr_refine.h"

namespace {

constexpr int kColumns = 60, kRows = 40;
constexpr double kStep = 0.1;

int vertex_at(int i, int j) { return 1 + i + j * (kColumns + 1); }

pxr_mesh *coarse_cylinder(quorvane_context_t *context, quorvane_cad_face_t *face) {
  pxr_mesh *mesh = pxr_mesh_new(context);
  if (!mesh || pxr_mesh_set_vertex_count(mesh, (kColumns + 1) * (kRows + 1)) != 0 ||
      pxr_mesh_set_element_count(mesh, 2 * kColumns * kRows) != 0)
    return mesh;
  for (int j = 0; j <= kRows; ++j)
    for (int i = 0; i <= kColumns; ++i) {
      const double uv[2] = {i * kStep, j * kStep};
      double xyz[3];
      quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
      pxr_mesh_vertex_set_xyz(mesh, vertex_at(i, j), xyz);
      pxr_mesh_vertex_add_location_on_face(mesh, vertex_at(i, j), face, uv);
    }
  int t = 0;
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kColumns; ++i) {
      const int a = vertex_at(i, j), b = vertex_at(i + 1, j), c = vertex_at(i + 1, j + 1), d = vertex_at(i, j + 1);
      for (const auto &tri : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
        pxr_mesh_element_set_vertices(mesh, ++t, 3, tri.data());
        const int corners[3] = {pxr_mesh_vertex(mesh, tri[0]).locations[0], pxr_mesh_vertex(mesh, tri[1]).locations[0],
                                pxr_mesh_vertex(mesh, tri[2]).locations[0]};
        pxr_mesh_element_add_location_on_face(mesh, t, face, corners);
      }
    }
  pxr_mesh_snapshot_own_locations(mesh);
  pxr_mpp_build_adjacency(mesh);
  (*pxr_map_find(mesh->face_records, static_cast<const void *>(face)))->uv_tolerance = 1e-12;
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
