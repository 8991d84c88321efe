// Filling the internal surface mesh with a 1,000,000-triangle face mesh and
// building the output core mesh from it.

#include <benchmark/benchmark.h>

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"

namespace {

// Times two stages on one flat grid: filling a pxr_mesh through its setters, and turning a filled
// mesh into an output mesh. The fill goes from counts to vertices to edges and triangles, because
// edges and triangles refer to vertex locations by the indices stored in the vertices. Both
// benchmarks draw context, face and edge from a Model that outlives the mesh. Deletions inside the
// loops run with the clock paused.
constexpr int kColumns = 1000, kRows = 500;  // 2 * 1000 * 500 triangles

quorvane_status_t plane(const double uv[2], double xyz[3], double *, double *, double *, double *, double *,
                        void *) {
  xyz[0] = uv[0];
  xyz[1] = uv[1];
  xyz[2] = 0.0;
  return 0;
}

// Ids start at 1 and run row by row, 1,001 to a row: (0,0) is 1, (1000,0) is 1001, (0,1) is 1002
// and (1000,500) is 501501, the vertex count.
int vertex_of(int i, int j) { return 1 + i + j * (kColumns + 1); }

// A structured grid of one face: every vertex with its face location, the
// bottom side as required edges on one CAD edge, every triangle with its
// face location.
pxr_mesh *fill(quorvane_context_t *context, quorvane_cad_face_t *face, quorvane_cad_edge_t *edge) {
  pxr_mesh *mesh = pxr_mesh_new(context);
  // 501,501 vertices. The pool reservation adds 1,001 because the vertices of row 0 take a second
  // location, on the CAD edge.
  const int vertices = (kColumns + 1) * (kRows + 1);
  if (!mesh || pxr_mesh_set_vertex_count(mesh, vertices) != 0 ||
      pxr_mesh_set_edge_count(mesh, kColumns) != 0 ||
      pxr_mesh_set_element_count(mesh, 2 * kColumns * kRows) != 0)
    return mesh;
  // The filler knows the pool sizes: one growth instead of many.
  if (pxr_mesh_resize_locations(mesh, vertices + kColumns + 1, kColumns, 2 * kColumns * kRows) != 0)
    return mesh;
  for (int j = 0; j <= kRows; ++j)
    for (int i = 0; i <= kColumns; ++i) {
      const int v = vertex_of(i, j);
      const double xyz[3] = {i * 1.0, j * 1.0, 0.0};
      pxr_mesh_vertex_set_xyz(mesh, v, xyz);
      // The face location must be added first: the loops below read it as locations[0] and the
      // edge location as locations[1]. The plane maps (u,v) to (u,v,0), so xyz also serves as the
      // (u,v) pair.
      pxr_mesh_vertex_add_location_on_face(mesh, v, face, xyz);
      if (j == 0) pxr_mesh_vertex_add_location_on_edge(mesh, v, edge, xyz[0]);
    }
  for (int i = 0; i < kColumns; ++i) {
    const int ends[2] = {vertex_of(i, 0), vertex_of(i + 1, 0)};
    pxr_mesh_edge_set_vertices(mesh, i + 1, ends);
    pxr_mesh_edge_set_required_level(mesh, i + 1, 1);
    // locations[1] exists only in row 0, which is where both ends of these edges lie.
    const pxr_vertex &a = pxr_mesh_vertex(mesh, ends[0]), &b = pxr_mesh_vertex(mesh, ends[1]);
    pxr_mesh_edge_add_location_on_edge(mesh, i + 1, edge, a.locations[1], b.locations[1]);
  }
  int t = 0;
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kColumns; ++i) {
      const int a = vertex_of(i, j), b = vertex_of(i + 1, j), c = vertex_of(i + 1, j + 1),
                d = vertex_of(i, j + 1);
      // Both halves share the diagonal a-c and turn the same way. Cell (0,0) gives (1, 2, 1003)
      // and (1, 1003, 1002).
      const int halves[2][3] = {{a, b, c}, {a, c, d}};
      for (const int *tri : halves) {
        ++t;
        pxr_mesh_element_set_vertices(mesh, t, 3, tri);
        const int corners[3] = {pxr_mesh_vertex(mesh, tri[0]).locations[0],
                                pxr_mesh_vertex(mesh, tri[1]).locations[0],
                                pxr_mesh_vertex(mesh, tri[2]).locations[0]};
        pxr_mesh_element_add_location_on_face(mesh, t, face, corners);
        pxr_mesh_element_set_tag(mesh, t, 1);
      }
    }
  return mesh;
}

struct Model {
  // Members initialize in declaration order, so context, cad and face must stay in this sequence;
  // edge waits for the constructor body, which has its end points.
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, plane, nullptr);
  quorvane_cad_edge_t *edge = nullptr;
  Model() {
    quorvane_context_set_banner(context, 0);
    const double a[2] = {0, 0}, b[2] = {kColumns, 0};
    edge = quorvane_cad_edge_new_segment(face, 1, a, b);
  }
  ~Model() { quorvane_context_delete(context); }
};

void BM_FillMillionTriangles(benchmark::State &state) {
  Model model;
  for (auto _ : state) {
    pxr_mesh *mesh = fill(model.context, model.face, model.edge);
    benchmark::DoNotOptimize(mesh->element_location_count);
    state.PauseTiming();
    pxr_mesh_delete(mesh);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2LL * kColumns * kRows);
}
BENCHMARK(BM_FillMillionTriangles)->Unit(benchmark::kMillisecond);

void BM_OutputMillionTriangles(benchmark::State &state) {
  Model model;
  // Filled once, before the loop starts the clock; each iteration converts the same mesh.
  pxr_mesh *mesh = fill(model.context, model.face, model.edge);
  for (auto _ : state) {
    quorvane_mesh_t *out = nullptr;
    if (pxr_mpp_get_output_mesh(mesh, &out) != 0) state.SkipWithError("output failed");
    state.PauseTiming();
    quorvane_mesh_delete(out);
    state.ResumeTiming();
  }
  pxr_mesh_delete(mesh);
  state.SetItemsProcessed(state.iterations() * 2LL * kColumns * kRows);
}
BENCHMARK(BM_OutputMillionTriangles)->Unit(benchmark::kMillisecond);

}  // namespace
