// The full statistics report and one measure report over a tetrahedralised
// cube of about a million tetrahedra, messages discarded. The same cube with
// its vertices and tetrahedra numbered at random stands for an unstructured
// mesh, whose edges a grid's regular numbering does not show.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "core/tests/kuhn_cube.h"
#include "quorvane.h"

namespace {

struct BigMesh {
  quorvane_context_t *context;
  quorvane_mesh_t *mesh;
  size_t bytes = 0;  // text the reports produced

  BigMesh(int n, bool shuffled) {
    context = quorvane_context_new();
    quorvane_context_set_message_callback(context, count_bytes, &bytes);
    mesh = quorvane_mesh_new_in_memory(context);
    qv_test::KuhnCube cube = qv_test::kuhn_cube(n);
    const int nv = static_cast<int>(cube.points.size());
    std::vector<int> number(static_cast<size_t>(nv));  // new number of vertex i + 1
    std::iota(number.begin(), number.end(), 1);
    if (shuffled) {
      std::mt19937 random(17);
      std::shuffle(number.begin(), number.end(), random);
      std::shuffle(cube.tetrahedra.begin(), cube.tetrahedra.end(), random);
    }
    quorvane_mesh_set_vertex_count(mesh, nv);
    for (int i = 0; i < nv; ++i)
      quorvane_mesh_set_vertex_coordinates(mesh, number[static_cast<size_t>(i)],
                                           cube.points[static_cast<size_t>(i)].data());
    quorvane_mesh_set_tetrahedron_count(mesh, static_cast<int>(cube.tetrahedra.size()));
    for (size_t i = 0; i < cube.tetrahedra.size(); ++i) {
      std::array<int, 4> t = cube.tetrahedra[i];
      for (int &v : t) v = number[static_cast<size_t>(v - 1)];
      quorvane_mesh_set_tetrahedron_vertices(mesh, static_cast<int>(i + 1), t.data());
    }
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
  static BigMesh mesh(55, false);  // 6 * 55^3 = 998,250 tetrahedra
  return mesh;
}

BigMesh &shuffled_million() {
  static BigMesh mesh(55, true);
  return mesh;
}

void BM_FullStatistics(benchmark::State &state) {
  BigMesh &m = million();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_statistics_valid(m.mesh, "bench"));
  state.SetItemsProcessed(state.iterations() * 998250);
}
BENCHMARK(BM_FullStatistics)->Unit(benchmark::kMillisecond);

void BM_FullStatisticsShuffled(benchmark::State &state) {
  BigMesh &m = shuffled_million();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_statistics_valid(m.mesh, "bench"));
  state.SetItemsProcessed(state.iterations() * 998250);
}
BENCHMARK(BM_FullStatisticsShuffled)->Unit(benchmark::kMillisecond);

void BM_TetrahedronEdgeLength(benchmark::State &state) {
  BigMesh &m = state.range(0) ? shuffled_million() : million();
  for (auto _ : state)
    benchmark::DoNotOptimize(quorvane_mesh_compute_statistics_tetrahedron_edge_length(m.mesh));
  state.SetItemsProcessed(state.iterations() * 998250);
}
BENCHMARK(BM_TetrahedronEdgeLength)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TetrahedronAngles(benchmark::State &state) {
  BigMesh &m = million();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_statistics_tetrahedron_angles(m.mesh));
  state.SetItemsProcessed(state.iterations() * 998250);
}
BENCHMARK(BM_TetrahedronAngles)->Unit(benchmark::kMillisecond);

// A flat n x n grid of squares split into 2 n^2 triangles, its boundary
// given as edge entities; shuffled, its vertices are numbered at random.
struct BigSurface {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);

  BigSurface(int n, bool shuffled) {
    quorvane_context_set_message_callback(context, nullptr, nullptr);
    std::vector<int> number(static_cast<size_t>((n + 1) * (n + 1)));
    std::iota(number.begin(), number.end(), 1);
    if (shuffled) {
      std::mt19937 random(17);
      std::shuffle(number.begin(), number.end(), random);
    }
    auto id = [n, &number](int i, int j) { return number[static_cast<size_t>(i + (n + 1) * j)]; };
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
  static BigSurface grid(700, false), shuffled(700, true);  // 980,000 triangles
  BigSurface &surface = state.range(0) ? shuffled : grid;
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_topological_statistics(surface.mesh));
  state.SetItemsProcessed(state.iterations() * 980000);
}
BENCHMARK(BM_TopologicalStatistics)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
