// Splitting every interior edge of a 100,000-triangle face mesh, each at
// its midpoint on the CAD face.

#include <benchmark/benchmark.h>

#include <array>

#include "testing/cad_shapes.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_split.h"

namespace {

// Times edge splitting on a plane grid that grid_mesh rebuilds for each iteration with the clock
// paused. The timed part walks the elements and their sides, passes over border sides and those
// touching a new vertex, and splits the rest. Ids above the starting vertex count tell new
// vertices from original ones. on_border works from the ids alone, so it depends on the numbering
// of vertex_at.
constexpr int kColumns = 250, kRows = 200;  // 2 * 250 * 200 triangles

int vertex_at(int i, int j) { return 1 + i + j * (kColumns + 1); }

// Whether the side (a, b) runs along the border of the grid.
bool on_border(int a, int b) {
  // Undoes vertex_at, with 251 ids to a row: (3, 2) has id 506, and 505 % 251 = 3, 505 / 251 = 2.
  const int ia = (a - 1) % (kColumns + 1), ja = (a - 1) / (kColumns + 1);
  const int ib = (b - 1) % (kColumns + 1), jb = (b - 1) / (kColumns + 1);
  // Both ends must lie on the same border line. The diagonal from (249, 0) to (250, 1) joins two
  // border vertices but is an interior side.
  return (ia == ib && (ia == 0 || ia == kColumns)) || (ja == jb && (ja == 0 || ja == kRows));
}

// A structured triangulation of the unit-spaced plane, ready for the passes.
pxr_mesh *grid_mesh(quorvane_context_t *context, quorvane_cad_face_t *face) {
  pxr_mesh *mesh = pxr_mesh_new(context);
  const int vertices = (kColumns + 1) * (kRows + 1), triangles = 2 * kColumns * kRows;
  if (!mesh || pxr_mesh_set_vertex_count(mesh, vertices) != 0 ||
      pxr_mesh_set_element_count(mesh, triangles) != 0)
    return mesh;
  for (int j = 0; j <= kRows; ++j)
    for (int i = 0; i <= kColumns; ++i) {
      const double xyz[3] = {double(i), double(j), 0.0};
      pxr_mesh_vertex_set_xyz(mesh, vertex_at(i, j), xyz);
      pxr_mesh_vertex_add_location_on_face(mesh, vertex_at(i, j), face, xyz);
    }
  int t = 0;
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kColumns; ++i) {
      const int a = vertex_at(i, j), b = vertex_at(i + 1, j), c = vertex_at(i + 1, j + 1),
                d = vertex_at(i, j + 1);
      for (const auto &tri : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
        pxr_mesh_element_set_vertices(mesh, ++t, 3, tri.data());
        // Each vertex received exactly one location above, so locations[0] is the one on this
        // face.
        const int corners[3] = {pxr_mesh_vertex(mesh, tri[0]).locations[0],
                                pxr_mesh_vertex(mesh, tri[1]).locations[0],
                                pxr_mesh_vertex(mesh, tri[2]).locations[0]};
        pxr_mesh_element_add_location_on_face(mesh, t, face, corners);
      }
    }
  // Both calls need the finished grid, so they follow the loops that fill vertices and elements.
  pxr_mesh_snapshot_own_locations(mesh);
  pxr_mpp_build_adjacency(mesh);
  return mesh;
}

void BM_SplitEveryInteriorEdge(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_cad_face_t *face =
      quorvane_cad_face_new(quorvane_cad_new(context), 1, cad_test::plane_surface, &plane);
  long long splits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pxr_mesh *mesh = grid_mesh(context, face);
    const int original = mesh->vertex_count;
    state.ResumeTiming();
    // Each original side once: new elements carry the new vertex on it.
    for (int element = 1; element <= mesh->element_count; ++element)
      for (int side = 0; side < 3; ++side) {
        const pxr_element &e = pxr_mesh_element(mesh, element);
        // The ids are copied before the split and the element is fetched again for each side, so
        // no reference is used after a split has changed the mesh.
        const int a = e.nodes[side], b = e.nodes[(side + 1) % 3];
        // A grid of this size has 149,550 interior sides: (3 * 100,000 - 900 border sides) / 2.
        if (a > original || b > original || on_border(a, b)) continue;
        int done = 0, rejected = 0;
        if (pxr_mpp_split_element_edge(mesh, element, a, b, 0.5, 0.1, &done, &rejected, 0) != 0) {
          state.SkipWithError("split failed");
          break;
        }
        splits += done;
      }
    state.PauseTiming();
    pxr_mesh_delete(mesh);
    state.ResumeTiming();
  }
  // splits already adds up all iterations, so it is not multiplied by their number.
  state.SetItemsProcessed(splits);
  quorvane_context_delete(context);
}
BENCHMARK(BM_SplitEveryInteriorEdge)->Unit(benchmark::kMillisecond);

}  // namespace
