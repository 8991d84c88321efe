// The full statistics report and one measure report over a tetrahedralised
// cube of about a million tetrahedra, messages discarded.

#include <benchmark/benchmark.h>

#include "../tests/kuhn_cube.h"
#include "quorvane.h"

namespace {

struct BigMesh {
  quorvane_context_t *context;
  quorvane_mesh_t *mesh;
  size_t bytes = 0;  // text the reports produced

  explicit BigMesh(int n) {
    context = quorvane_context_new();
    quorvane_context_set_message_callback(context, count_bytes, &bytes);
    mesh = quorvane_mesh_new_in_memory(context);
    const qv_test::KuhnCube cube = qv_test::kuhn_cube(n);
    quorvane_mesh_set_vertex_count(mesh, static_cast<int>(cube.points.size()));
    for (size_t i = 0; i < cube.points.size(); ++i)
      quorvane_mesh_set_vertex_coordinates(mesh, static_cast<int>(i + 1), cube.points[i].data());
    quorvane_mesh_set_tetrahedron_count(mesh, static_cast<int>(cube.tetrahedra.size()));
    for (size_t i = 0; i < cube.tetrahedra.size(); ++i)
      quorvane_mesh_set_tetrahedron_vertices(mesh, static_cast<int>(i + 1), cube.tetrahedra[i].data());
  }
  ~BigMesh() { quorvane_context_delete(context); }

  static int count_bytes(quorvane_message_t *message, void *user_data) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    if (text) *static_cast<size_t *>(user_data) += std::char_traits<char>::length(text);
    return 0;
  }
};

BigMesh &million() {
  static BigMesh mesh(55);  // 6 * 55^3 = 998,250 tetrahedra
  return mesh;
}

void BM_FullStatistics(benchmark::State &state) {
  BigMesh &m = million();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_statistics_valid(m.mesh, "bench"));
  state.SetItemsProcessed(state.iterations() * 998250);
}
BENCHMARK(BM_FullStatistics)->Unit(benchmark::kMillisecond);

void BM_TetrahedronAngles(benchmark::State &state) {
  BigMesh &m = million();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_statistics_tetrahedron_angles(m.mesh));
  state.SetItemsProcessed(state.iterations() * 998250);
}
BENCHMARK(BM_TetrahedronAngles)->Unit(benchmark::kMillisecond);

// A flat n x n grid of squares split into 2 n^2 triangles, its boundary
// given as edge entities.
struct BigSurface {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);

  explicit BigSurface(int n) {
    quorvane_context_set_message_callback(context, nullptr, nullptr);
    auto id = [n](int i, int j) { return 1 + i + (n + 1) * j; };
    quorvane_mesh_set_vertex_count(mesh, (n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        const double xyz[3] = {double(i), double(j), 0};
        quorvane_mesh_set_vertex_coordinates(mesh, id(i, j), xyz);
      }
    quorvane_mesh_set_triangle_count(mesh, 2 * n * n);
    int t = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a[3] = {id(i, j), id(i + 1, j), id(i + 1, j + 1)};
        const int b[3] = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
        quorvane_mesh_set_triangle_vertices(mesh, ++t, a);
        quorvane_mesh_set_triangle_vertices(mesh, ++t, b);
      }
    quorvane_mesh_set_edge_count(mesh, 4 * n);
    int e = 0;
    for (int i = 0; i < n; ++i) {
      const int sides[4][2] = {{id(i, 0), id(i + 1, 0)},
                               {id(i, n), id(i + 1, n)},
                               {id(0, i), id(0, i + 1)},
                               {id(n, i), id(n, i + 1)}};
      for (const auto &s : sides) quorvane_mesh_set_edge_vertices(mesh, ++e, s);
    }
  }
  ~BigSurface() { quorvane_context_delete(context); }
};

void BM_TopologicalStatistics(benchmark::State &state) {
  static BigSurface surface(700);  // 980,000 triangles
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_topological_statistics(surface.mesh));
  state.SetItemsProcessed(state.iterations() * 980000);
}
BENCHMARK(BM_TopologicalStatistics)->Unit(benchmark::kMillisecond);

}  // namespace
