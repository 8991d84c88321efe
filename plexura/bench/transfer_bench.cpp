// The transfer of the current pipeline's result into the internal mesh: one
// unit square meshed as an m x m grid of triangle pairs (m = 708: about
// 1 M triangles, 500 k vertices), with its four edges discretised.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/tests/process_models.h"
#include "plexura/tests/process_results.h"
#include "plexura/kernel/pipeline/pxr_postprocess.h"

namespace {

// The (u,v) grid of the unit square: boundary points first (in the order of
// the four edges), then the inner points; two triangles per cell.
void grid_face(pxr_face &f, int m) {
  // Grid position to zero-based local point number; -1 until add() numbers the point.
  std::vector<int> local((m + 1) * (m + 1), -1);
  auto at = [m](int i, int j) { return j * (m + 1) + i; };
  pxr_uvmesh *mesh = qv::alloc_array<pxr_uvmesh>(1);
  f.uvmesh = mesh;
  pxr_uvmesh_reserve(mesh, (m + 1) * (m + 1), 2 * m * m);
  pxr_face_local_map_resize(&f, (m + 1) * (m + 1));
  int n = 0;
  // Keeps three records in step for one point: its number at the grid position, its (u,v) and its
  // global vertex. Numbers follow the order of the calls, so the boundary has to be added first.
  auto add = [&](int i, int j, int global) {
    local[at(i, j)] = n;
    mesh->points[2 * n] = static_cast<double>(i) / m;
    mesh->points[2 * n + 1] = static_cast<double>(j) / m;
    f.local_map[n++] = global;
  };
  // Edges: bottom (i, 0), right (m, j), top (m - i, m), left (0, m - j).
  for (int p = 0; p < 4; ++p) {
    const pxr_face_edge &e = f.edges[p];
    // k stops short of m because an edge's last point is the next edge's first; each corner is
    // then added once and the boundary has 4m points, 2,832 for m = 708.
    for (int k = 0; k < m; ++k) {
      const int i = p == 0 ? k : p == 1 ? m : p == 2 ? m - k : 0;
      const int j = p == 0 ? 0 : p == 1 ? k : p == 2 ? m : m - k;
      add(i, j, e.vertex_ids[k]);
    }
  }
  mesh->boundary_point_count = n;
  for (int j = 1; j < m; ++j)
    for (int i = 1; i < m; ++i) {
      const double uv[2] = {static_cast<double>(i) / m, static_cast<double>(j) / m};
      double xyz[3];
      quorvane_cad_face_surface(f.cad_face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
      // Inner points belong to no edge, so each gets a new vertex here, while boundary points
      // reuse the vertices of the edges.
      add(i, j, process_test::add_vertex(f.cad_state, xyz));
    }
  mesh->point_count = n;
  f.local_map_used = n;
  int count = 0;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      // Elements number points from one, hence the + 1. For m = 708 the first cell has a = 1, b =
      // 2, c = 2833 (the first inner point) and d = 2832 (the last boundary point), and is cut
      // along a-c.
      const int a = local[at(i, j)] + 1, b = local[at(i + 1, j)] + 1, c = local[at(i + 1, j + 1)] + 1,
                d = local[at(i, j + 1)] + 1;
      for (const std::array<int, 3> &t : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
        int *el = mesh->elements + 6 * count++;
        el[0] = 3;
        el[1] = t[0];
        el[2] = t[1];
        el[3] = t[2];
        el[5] = 1;
      }
    }
  mesh->element_count = mesh->inside_count = count;
}

void BM_TransferGrid(benchmark::State &state) {
  const int m = static_cast<int>(state.range(0));
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  quorvane_cad_face_t *face =
      quorvane_cad_face_new(cad, 1, cad_test::plane_surface, process_test::ground_plane());
  // The first corner is repeated so that side p can read corner p + 1 for p = 3 as well.
  const double corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  for (int p = 0; p < 4; ++p) {
    std::vector<std::array<double, 2>> uv;
    for (int k = 0; k <= m; ++k) {
      const double a = static_cast<double>(k) / m;
      uv.push_back({corners[p][0] + a * (corners[p + 1][0] - corners[p][0]),
                    corners[p][1] + a * (corners[p + 1][1] - corners[p][1])});
    }
    // (p + 1) % 4 + 1 gives 2, 3, 4, 1, so the fourth edge closes the loop.
    process_test::add_edge(face, p + 1, p + 1, (p + 1) % 4 + 1, uv, 1);
  }
  quorvane_plexura_session_t *session = pxr_session_new_with_entries(context, pxr_default_outside_entries());
  session->process = plexura_process_new(context);
  plexura_process_set_cad(session->process, cad, nullptr);
  if (pxr_process_set_parameters(session) != 0 || pxr_process_import_cad(session->process->cad_state) != 0) {
    state.SkipWithError("import failed");
    quorvane_context_delete(context);
    return;
  }
  // grid_face copies vertex_ids from the edges, so the edges have to be discretised first.
  process_test::discretise_edges(session->process->cad_state);
  grid_face(session->process->cad_state->faces[0], m);

  for (auto _ : state) {
    pxr_mesh *mesh = pxr_mesh_new(context);
    if (pxr_mesh_from_process(session, mesh) != 0) state.SkipWithError("transfer failed");
    benchmark::DoNotOptimize(mesh->element_count);
    state.PauseTiming();
    // The tag system is reached through the mesh, so it is deleted first. Both deletions are kept
    // out of the time, while creating the mesh is in it.
    quorvane_tag_system_delete(mesh->tag_system);
    pxr_mesh_delete(mesh);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2LL * m * m);
  quorvane_context_delete(context);
}

BENCHMARK(BM_TransferGrid)->Arg(708)->Unit(benchmark::kMillisecond);

}  // namespace
