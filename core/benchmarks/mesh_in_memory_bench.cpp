// Filling and reading back an in-memory mesh of about a million tetrahedra
// through the exported accessors.

#include <benchmark/benchmark.h>

#include <array>

#include "quorvane.h"

namespace {

// A unit cube of n^3 cells, each split into six tetrahedra around its
// diagonal; n = 55 gives 998,250 tetrahedra.
constexpr int kCells = 55;
// A row of 55 cells has 56 vertices, so loops over vertices run to kSide and loops over cells to
// kCells. Mixing them up would leave vertices unset or number some past the end.
constexpr int kSide = kCells + 1;
// Corners are numbered by bits: 1 for x, 2 for y, 4 for z. Every row starts at corner 0, ends at
// corner 7 and is ordered to have positive volume. Swapping two entries of a row would make it
// count negatively in read_back.
constexpr std::array<std::array<int, 4>, 6> kCellTets = {{
    {0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7},
}};

// Numbers start at 1 and run fastest along x: vertex (2, 3, 1) is 1 + 2 + 56 * (3 + 56 * 1) =
// 3307.
int vertex_number(int x, int y, int z) { return 1 + x + kSide * (y + kSide * z); }

quorvane_mesh_t *fill(quorvane_context_t *context) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, kSide * kSide * kSide);
  for (int z = 0; z < kSide; ++z)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const double xyz[3] = {double(x) / kCells, double(y) / kCells, double(z) / kCells};
        quorvane_mesh_set_vertex_coordinates(mesh, vertex_number(x, y, z), xyz);
      }
  quorvane_mesh_set_tetrahedron_count(mesh, 6 * kCells * kCells * kCells);
  int t = 0;
  const int tag = 1;
  for (int z = 0; z < kCells; ++z)
    for (int y = 0; y < kCells; ++y)
      for (int x = 0; x < kCells; ++x)
        for (const auto &local : kCellTets) {
          int v[4];
          // The bits of the local corner become offsets: corner 6 is binary 110, so it adds 0 to
          // x, 1 to y and 1 to z.
          for (int k = 0; k < 4; ++k)
            v[k] = vertex_number(x + (local[k] & 1), y + ((local[k] >> 1) & 1), z + ((local[k] >> 2) & 1));
          ++t;
          quorvane_mesh_set_tetrahedron_vertices(mesh, t, v);
          quorvane_mesh_set_tetrahedron_tag(mesh, t, &tag);
        }
  return mesh;
}

// Total signed volume, 1 for a valid mesh of the unit cube.
double read_back(quorvane_mesh_t *mesh) {
  int count = 0;
  quorvane_mesh_get_tetrahedron_count(mesh, &count);
  double total = 0;
  for (int t = 1; t <= count; ++t) {
    // The tag starts at 0, so a tetrahedron whose tag is not delivered adds nothing to the total
    // and shows up as missing volume.
    int v[4], tag = 0;
    double p[4][3];
    quorvane_mesh_get_tetrahedron_vertices(mesh, t, v);
    quorvane_mesh_get_tetrahedron_tag(mesh, t, &tag);
    for (int k = 0; k < 4; ++k) quorvane_mesh_get_vertex_coordinates(mesh, v[k], p[k]);
    double u[3], w[3], s[3];
    for (int k = 0; k < 3; ++k) u[k] = p[1][k] - p[0][k], w[k] = p[2][k] - p[0][k], s[k] = p[3][k] - p[0][k];
    // A sixth of the determinant of the three edge vectors from p[0], weighted by the tag, which
    // fill set to 1. Each tetrahedron should add 1 / 998,250, so a wrong vertex, coordinate or tag
    // shifts the sum.
    total += tag * (u[0] * (w[1] * s[2] - w[2] * s[1]) - u[1] * (w[0] * s[2] - w[2] * s[0]) +
                    u[2] * (w[0] * s[1] - w[1] * s[0])) / 6.0;
  }
  return total;
}

void BM_FillMillionTetrahedra(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  for (auto _ : state) {
    quorvane_mesh_t *mesh = fill(context);
    benchmark::DoNotOptimize(mesh);
    // Deleting the mesh is left out of the timing, while creating it inside fill is counted.
    state.PauseTiming();
    quorvane_mesh_delete(mesh);
    state.ResumeTiming();
  }
  // The iteration count comes first so that the whole product is computed in its 64-bit type.
  state.SetItemsProcessed(state.iterations() * 6 * kCells * kCells * kCells);
  quorvane_context_delete(context);
}
BENCHMARK(BM_FillMillionTetrahedra)->Unit(benchmark::kMillisecond);

void BM_ReadBackMillionTetrahedra(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = fill(context);
  double volume = 0;
  for (auto _ : state) {
    volume = read_back(mesh);
    benchmark::DoNotOptimize(volume);
  }
  // The sum of nearly a million rounded terms is not exactly 1, hence the margin of 1e-6. A
  // failure marks the run as an error instead of reporting a time for wrong data.
  if (volume < 0.999999 || volume > 1.000001) state.SkipWithError("the mesh did not read back");
  state.SetItemsProcessed(state.iterations() * 6 * kCells * kCells * kCells);
  quorvane_context_delete(context);
}
BENCHMARK(BM_ReadBackMillionTetrahedra)->Unit(benchmark::kMillisecond);

}  // namespace
