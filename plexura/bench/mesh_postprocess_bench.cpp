// Post-processing passes over a perturbed plane grid of about 200,000
// triangles: the swap passes, and the small-edge removal with a tenth of the
// columns squeezed to a hundredth of a cell, and the intersection prevention
// loop (which finds nothing to correct: the cost of the search itself).

#include <benchmark/benchmark.h>

#include <random>

#include "plexura/bench/bench_grid.h"
#include "testing/cad_shapes.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_prevent.h"
#include "plexura/kernel/mesh/pxr_small_edges.h"
#include "plexura/kernel/mesh/pxr_swap.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"

namespace {

// Times three passes, each on a plane grid made by perturbed_grid, which also computes the element
// qualities and sets the stamps. Each iteration builds a new grid with the clock paused, so that a
// pass never starts from a mesh it has already changed. The context and the CAD face are made once
// per benchmark and serve all its iterations. The work done is read from the mesh's own counters
// before the mesh is deleted, and reported as an average per iteration.
constexpr int kCells = 317;  // 2 * 317^2 = 200,978 triangles

pxr_mesh *perturbed_grid(quorvane_context_t *context, quorvane_cad_face_t *face, bool tiny_columns) {
  // The generator is seeded anew in each call, so all iterations work on the same grid.
  std::mt19937 random(42);
  std::uniform_real_distribution<double> shift(-0.25, 0.25);
  pxr_mesh *mesh = bench_grid_on_face(context, face, kCells, kCells, [&](int i, int j, double uv[2], double xyz[3]) {
    // Border vertices are not shifted, which keeps the outline an exact square from 0 to 317.
    const bool inner = i > 0 && j > 0 && i < kCells && j < kCells;
    // With shifts of at most 0.25, two neighbours one unit apart along an axis keep at least 0.5
    // between them on it.
    uv[0] = i + (inner ? shift(random) : 0.0), uv[1] = j + (inner ? shift(random) : 0.0);
    // Replaces the shifted position. Column 5 moves to 5.99, leaving 0.01 to column 6 and 1.99 to
    // column 4. The comma keeps both assignments under the if.
    if (tiny_columns) uv[0] = i % 10 == 5 ? i + 0.99 : i, uv[1] = j;
    xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0.0;
  });
  if (!mesh || mesh->element_count == 0) return mesh;
  pxr_mpp_compute_element_qualities(mesh);
  mesh->pass_stamp = 1;
  for (int i = 1; i <= mesh->element_count; ++i) pxr_mesh_element(mesh, i).stamp = 1;
  // 475.5, a little above the true diagonal of 317 * sqrt(2), about 448.3.
  mesh->bbox_diagonal = kCells * 1.5;
  return mesh;
}

void BM_SwapPassesOnAPerturbedGrid(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  // Must describe the plane that perturbed_grid assumes, as its lambda writes xyz = (u, v, 0)
  // without evaluating the face.
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_cad_face_t *face = quorvane_cad_face_new(quorvane_cad_new(context), 1, cad_test::plane_surface, &plane);
  long long swaps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pxr_mesh *mesh = perturbed_grid(context, face, false);
    state.ResumeTiming();
    if (pxr_mpp_swap_passes(mesh, 0) != 0) state.SkipWithError("swap passes failed");
    state.PauseTiming();
    swaps += mesh->edge_swapped_count;
    pxr_mesh_delete(mesh);
    state.ResumeTiming();
  }
  state.counters["swaps"] = benchmark::Counter(static_cast<double>(swaps), benchmark::Counter::kAvgIterations);
  quorvane_context_delete(context);
}
BENCHMARK(BM_SwapPassesOnAPerturbedGrid)->Unit(benchmark::kMillisecond);

void BM_SmallEdgeRemovalOfTinyColumns(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_cad_face_t *face = quorvane_cad_face_new(quorvane_cad_new(context), 1, cad_test::plane_surface, &plane);
  long long collapses = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pxr_mesh *mesh = perturbed_grid(context, face, true);
    // Lies between the squeezed gap of 0.01 and the ordinary spacing of 1, so the edges across the
    // narrow columns are the ones below it.
    mesh->tiny_edge_length = 0.05;
    state.ResumeTiming();
    if (pxr_mpp_remove_small_edges(mesh) != 0) state.SkipWithError("small-edge removal failed");
    state.PauseTiming();
    collapses += mesh->edge_collapsed_count;
    pxr_mesh_delete(mesh);
    state.ResumeTiming();
  }
  state.counters["collapses"] = benchmark::Counter(static_cast<double>(collapses), benchmark::Counter::kAvgIterations);
  quorvane_context_delete(context);
}
BENCHMARK(BM_SmallEdgeRemovalOfTinyColumns)->Unit(benchmark::kMillisecond);

void BM_IntersectionPreventionOnAPerturbedGrid(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_cad_face_t *face = quorvane_cad_face_new(quorvane_cad_new(context), 1, cad_test::plane_surface, &plane);
  long long tests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pxr_mesh *mesh = perturbed_grid(context, face, false);
    // Leaves a margin of one unit around the grid, from -1 to 318, and gives the box thickness in
    // z, where the grid itself is flat. It is set before the element grid is built.
    for (int k = 0; k < 3; ++k) mesh->bbox_min[k] = -1, mesh->bbox_max[k] = kCells + 1;
    mesh->intersection_cost_budget = 1e9;
    mesh->progress_end = 100;
    // Built while the clock is paused, so the timing covers the prevention loop without the
    // initial grid.
    if (pxr_mpp_build_element_grid(mesh) != 0) state.SkipWithError("grid failed");
    state.ResumeTiming();
    if (pxr_mpp_prevent_intersections(mesh) != 0) state.SkipWithError("intersection prevention failed");
    state.PauseTiming();
    tests += mesh->intersection_tested_count;
    pxr_mesh_delete(mesh);
    state.ResumeTiming();
  }
  // The sum over all iterations is divided by their number, giving the tests of a single run.
  state.counters["tests"] = benchmark::Counter(static_cast<double>(tests), benchmark::Counter::kAvgIterations);
  quorvane_context_delete(context);
}
BENCHMARK(BM_IntersectionPreventionOnAPerturbedGrid)->Unit(benchmark::kMillisecond);

}  // namespace
