// The full statistics report and one measure report over a tetrahedralised
// cube of about a million tetrahedra, messages discarded. The same cube with
// its vertices and tetrahedra numbered at random stands for an unstructured
// mesh, whose edges a grid's regular numbering does not show.
//
// BM_RatioToGrid times a report on the structured grid of 1,724,976
// tetrahedra and on the same grid numbered at random, in each iteration, and
// gives the cost per tetrahedron of each (shortest of the iterations) and
// their ratio: a Delaunay mesher's numbering is as far from the grid's as a
// random one (see core/benchmarks/README.md).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "core/tests/kuhn_cube.h"
#include "quorvane.h"

namespace {

// Every benchmark here calls a report on a mesh that is built once, on first use, and kept in a
// static object, so construction stays outside the timed loops. Meshes come in a regular and a
// shuffled form that describe the same geometry: a permutation renumbers the vertices, and the
// elements are rewritten to match. Differences in time between the two forms therefore come from
// numbering and order alone. The shuffles use a fixed seed, which keeps runs comparable.
struct BigMesh {
  quorvane_context_t *context;
  quorvane_mesh_t *mesh;
  size_t bytes = 0;  // text the reports produced

  BigMesh(int n, bool shuffled) {
    context = quorvane_context_new();
    // The context keeps a pointer to this object's own counter, so a BigMesh must stay where it
    // was built. The static objects below ensure that.
    quorvane_context_set_message_callback(context, count_bytes, &bytes);
    mesh = quorvane_mesh_new_in_memory(context);
    qv_test::KuhnCube cube = qv_test::kuhn_cube(n);
    const int nv = static_cast<int>(cube.points.size());
    std::vector<int> number(static_cast<size_t>(nv));  // new number of vertex i + 1
    std::iota(number.begin(), number.end(), 1);
    if (shuffled) {
      std::mt19937 random(17);
      std::shuffle(number.begin(), number.end(), random);
      // Only the order of the tetrahedra changes here; their vertices still carry the old numbers
      // and are translated when they are stored.
      std::shuffle(cube.tetrahedra.begin(), cube.tetrahedra.end(), random);
    }
    quorvane_mesh_set_vertex_count(mesh, nv);
    for (int i = 0; i < nv; ++i)
      quorvane_mesh_set_vertex_coordinates(mesh, number[static_cast<size_t>(i)],
                                           cube.points[static_cast<size_t>(i)].data());
    quorvane_mesh_set_tetrahedron_count(mesh, static_cast<int>(cube.tetrahedra.size()));
    for (size_t i = 0; i < cube.tetrahedra.size(); ++i) {
      std::array<int, 4> t = cube.tetrahedra[i];
      // The cube's vertex numbers start at 1, hence the - 1. If vertex 5 was given number 900,
      // number[4] is 900 and each 5 becomes 900. The work is done on a copy of the tetrahedron.
      for (int &v : t) v = number[static_cast<size_t>(v - 1)];
      quorvane_mesh_set_tetrahedron_vertices(mesh, static_cast<int>(i + 1), t.data());
    }
  }
  ~BigMesh() { quorvane_context_delete(context); }

  // Adds up the length of each message instead of printing it, so the reports still produce their
  // text but no terminal output is timed. A message without a description adds nothing.
  static int count_bytes(quorvane_message_t *message, void *user_data) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    if (text) *static_cast<size_t *>(user_data) += std::char_traits<char>::length(text);
    return 0;
  }
};

// Built on the first call and shared by all benchmarks that use the regular cube. Callers fetch it
// before their loop, so the first of them does not time the construction.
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
  // The count is written out for a cube of 55 cells a side and must change together with the size
  // used in million() and shuffled_million().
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
  // Argument 1 picks the shuffled mesh and 0 the regular one; only the chosen mesh is built if it
  // does not exist yet.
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

// quorvane_mesh_new_tetra_grid of 67^3 vertices, and the same mesh with its
// vertices and tetrahedra numbered by a fixed random permutation.
struct GridAndShuffled {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *grid = nullptr;
  quorvane_mesh_t *shuffled = nullptr;
  int tetrahedra = 0;

  GridAndShuffled() {
    quorvane_context_set_message_callback(context, nullptr, nullptr);
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    // 67 vertices a side make 66 cells, and 6 * 66^3 = 1,724,976 tetrahedra.
    grid = quorvane_mesh_new_tetra_grid(context, a, b, 67, 67, 67);
    int nv = 0;
    quorvane_mesh_get_vertex_count(grid, &nv);
    quorvane_mesh_get_tetrahedron_count(grid, &tetrahedra);
    // The two permutations work in opposite directions: number[i - 1] is the new number of old
    // vertex i, while order[i - 1] is the old tetrahedron that becomes new tetrahedron i.
    std::vector<int> number(static_cast<size_t>(nv)), order(static_cast<size_t>(tetrahedra));
    std::iota(number.begin(), number.end(), 1);
    std::iota(order.begin(), order.end(), 1);
    std::mt19937 random(17);
    std::shuffle(number.begin(), number.end(), random);
    std::shuffle(order.begin(), order.end(), random);
    shuffled = quorvane_mesh_new_in_memory(context);
    quorvane_mesh_set_vertex_count(shuffled, nv);
    for (int i = 1; i <= nv; ++i) {
      double xyz[3];
      quorvane_mesh_get_vertex_coordinates(grid, i, xyz);
      quorvane_mesh_set_vertex_coordinates(shuffled, number[static_cast<size_t>(i - 1)], xyz);
    }
    quorvane_mesh_set_tetrahedron_count(shuffled, tetrahedra);
    for (int i = 1; i <= tetrahedra; ++i) {
      int t[4];
      quorvane_mesh_get_tetrahedron_vertices(grid, order[static_cast<size_t>(i - 1)], t);
      // The tetrahedron is read with the grid's numbers and has to be translated before it is
      // stored, or it would join unrelated points of the shuffled mesh.
      for (int &v : t) v = number[static_cast<size_t>(v - 1)];
      quorvane_mesh_set_tetrahedron_vertices(shuffled, i, t);
    }
  }
  ~GridAndShuffled() { quorvane_context_delete(context); }
};

// Takes the report to time as a function pointer, so each registration below reuses the same body.
// The pair of meshes is static and shared by these registrations.
void BM_RatioToGrid(benchmark::State &state, int (*report)(quorvane_mesh_t *)) {
  static GridAndShuffled meshes;
  using clock = std::chrono::steady_clock;
  // Starting from infinity lets the first iteration set both minimums.
  double unstructured = std::numeric_limits<double>::infinity(), grid = unstructured;
  for (auto _ : state) {
    const auto t0 = clock::now();
    // Both meshes are timed in the same iteration, one right after the other, so a slow spell of
    // the machine tends to affect both sides of the ratio.
    benchmark::DoNotOptimize(report(meshes.shuffled));
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(report(meshes.grid));
    const auto t2 = clock::now();
    unstructured = std::min(unstructured, std::chrono::duration<double>(t1 - t0).count());
    grid = std::min(grid, std::chrono::duration<double>(t2 - t1).count());
    // The time reported for an iteration covers both reports together; the counters below separate
    // them.
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  // Converts seconds for a whole report into nanoseconds per tetrahedron: with 1,724,976 of them,
  // one second is about 580 ns each.
  const double per = 1e9 / meshes.tetrahedra;
  state.counters["random_ns_per_tet"] = unstructured * per;
  state.counters["grid_ns_per_tet"] = grid * per;
  // The two minimums are kept separately and may come from different iterations.
  state.counters["ratio"] = unstructured / grid;
}
// Manual timing relies on the SetIterationTime call in every iteration. The number of iterations
// is fixed at 3, so each minimum is taken over three runs.
BENCHMARK_CAPTURE(BM_RatioToGrid, volume_edge_length, quorvane_mesh_compute_statistics_volume_edge_length)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RatioToGrid, full, quorvane_mesh_compute_statistics)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A flat n x n grid of squares split into 2 n^2 triangles, its boundary
// given as edge entities; shuffled, its vertices are numbered at random.
struct BigSurface {
  // The context has to be declared before the mesh, because members are initialised in order of
  // declaration and the mesh is created from it.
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
    // Translates a grid position into its vertex number. It refers to the permutation, so
    // vertices, triangles and edges all see the same shuffled numbers.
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
        // Both triangles contain the diagonal from (i, j) to (i + 1, j + 1) and turn the same way,
        // so the surface is consistently oriented.
        const int a[3] = {id(i, j), id(i + 1, j), id(i + 1, j + 1)};
        const int b[3] = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
        quorvane_mesh_set_triangle_vertices(mesh, ++t, a);
        quorvane_mesh_set_triangle_vertices(mesh, ++t, b);
      }
    // Each of the four sides has n edges; for n = 700 that is 2,800.
    quorvane_mesh_set_edge_count(mesh, 4 * n);
    int e = 0;
    for (int i = 0; i < n; ++i) {
      // One edge from each side per pass: bottom, top, left and right. They run towards increasing
      // i or j, so together they do not form one directed loop.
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
  // Both surfaces are built on the first call, whichever argument it has. 2 * 700^2 gives the
  // 980,000 triangles counted below, so the two numbers must change together.
  static BigSurface grid(700, false), shuffled(700, true);  // 980,000 triangles
  BigSurface &surface = state.range(0) ? shuffled : grid;
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_topological_statistics(surface.mesh));
  state.SetItemsProcessed(state.iterations() * 980000);
}
BENCHMARK(BM_TopologicalStatistics)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
