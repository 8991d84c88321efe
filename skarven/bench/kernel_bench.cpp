// Kernel hot paths: the forced compaction of a large tetrahedron array with
// a tenth of holes, and the circumsphere.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "quorvane/context.h"
#include "skarven/kernel/skv_kernel.h"
#include "tetra/tests/kit/test_meshes.h"

namespace {

// A kernel holding a jittered grid with its neighbours.
struct GridKernel {
  quorvane_context_t *context = quorvane_context_new();
  skv_kernel *kernel = skv_kernel_new(context);

  // The counts and the vertex numbers must be in place before the neighbours and the vertex table
  // are made, as both are derived from them.
  explicit GridKernel(int n) {
    const tetra_kit::TestMesh mesh = tetra_kit::jittered_grid(n, 1.0, 0.2, 17);
    const int nv = static_cast<int>(mesh.np()), nt = static_cast<int>(mesh.ne());
    kernel->verbose = 0;
    skv_reallocate(kernel, nv, nv, 0, 0, nt);
    std::memcpy(kernel->coords, mesh.coor.data(), sizeof(double) * 3 * static_cast<std::size_t>(nv));
    for (long i = 0; i < 4L * nt; ++i) kernel->tetra_vertices[i] = static_cast<int>(mesh.elem[static_cast<std::size_t>(i)]);
    kernel->nv = nv;
    kernel->nt = nt;
    skv_ensure_neighbours(kernel);
    skv_ensure_vertex_tetra_table(kernel);
  }
  ~GridKernel() { quorvane_context_delete(context); }
};

// The holes are made once, outside the loop; every iteration then compacts the same holed arrays.
void BM_CompactionForced(benchmark::State &state) {
  // 96 vertices a side: 6 x 95^3 = 5,144,250 tetrahedra.
  GridKernel grid(static_cast<int>(state.range(0)));
  skv_kernel *kernel = grid.kernel;
  const int nt = kernel->nt;
  // Every tenth tetrahedron a hole, unlinked from its neighbours.
  skv_ensure_tetra_flags(kernel);
  // Tetrahedra are numbered from 1, their flags from 0. With 5,144,250 tetrahedra this marks 10,
  // 20, ... 5,144,250, that is 514,425 holes, the nt / 10 set again before each run.
  for (int t = 10; t <= nt; t += 10) kernel->tetra_flags[t - 1] = 1;
  skv_drop_flagged_tetrahedra(kernel);
  skv_free_tetra_flags(kernel);
  // Copied after the holes are cut: compaction works on the kernel's own arrays, so each iteration
  // needs the holed state back, together with nt and the hole count.
  const std::vector<int> vertices(kernel->tetra_vertices, kernel->tetra_vertices + 4L * nt);
  const std::vector<int> neighbours(kernel->tetra_neighbours, kernel->tetra_neighbours + 4L * nt);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(kernel->tetra_vertices, vertices.data(), sizeof(int) * vertices.size());
    std::memcpy(kernel->tetra_neighbours, neighbours.data(), sizeof(int) * neighbours.size());
    kernel->nt = nt;
    kernel->nt_holes = nt / 10;
    state.ResumeTiming();
    benchmark::DoNotOptimize(skv_compress_tetrahedra_now(kernel));
  }
  // Items are array slots scanned, holes included, not the tetrahedra that remain.
  state.SetItemsProcessed(state.iterations() * nt);
  state.counters["tetrahedra"] = nt;
}
BENCHMARK(BM_CompactionForced)->Arg(96)->Unit(benchmark::kMillisecond);

// An iteration is a pass over the whole grid, 6 x 20^3 = 48,000 tetrahedra for 21 vertices a side,
// so the items are scaled by nt to give a rate per sphere.
void BM_Circumsphere(benchmark::State &state) {
  GridKernel grid(21);
  skv_kernel *kernel = grid.kernel;
  double centre[3], radius2 = 0;
  for (auto _ : state) {
    for (int t = 1; t <= kernel->nt; ++t) {
      skv_circumsphere(kernel, skv_tetra_of(kernel, t), centre, &radius2);
      benchmark::DoNotOptimize(radius2);
    }
  }
  state.SetItemsProcessed(state.iterations() * kernel->nt);
}
BENCHMARK(BM_Circumsphere);

}  // namespace
