// Local operators: edge removal over rings of 3 to 12 (the shell restored
// between removals, outside the timing) and 2-3 flips over a jittered grid.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "quorvane/context.h"
#include "skarven/kernel/skv_edge_ops.h"
#include "tetra/tests/kit/test_meshes.h"

namespace {

// Times two local operators on a small kernel that is put back to its starting mesh before each
// iteration, with the clock stopped. The constructor keeps a copy of the vertex numbers, and the
// restore rebuilds the rest of the connectivity from it. Edge removal also has to collect its
// shell anew after each restore, while the face flips run straight on the restored mesh.
struct MeshKernel {
  quorvane_context_t *context = quorvane_context_new();
  skv_kernel *kernel = skv_kernel_new(context);
  std::vector<int> vertices;
  int nt = 0;

  explicit MeshKernel(const tetra_kit::TestMesh &mesh) {
    const int nv = static_cast<int>(mesh.np());
    nt = static_cast<int>(mesh.ne());
    kernel->verbose = 0;
    // The operators can add tetrahedra: removing an edge with a ring of 12 turns 12 into 2 x (12 -
    // 2) = 20, and a 2-3 flip turns 2 into 3. Hence the room beyond nt.
    skv_reallocate(kernel, nv, nv, 0, 0, 4 * nt);
    std::memcpy(kernel->coords, mesh.coor.data(), sizeof(double) * 3 * static_cast<std::size_t>(nv));
    for (long i = 0; i < 4L * nt; ++i) kernel->tetra_vertices[i] = static_cast<int>(mesh.elem[static_cast<std::size_t>(i)]);
    kernel->nv = nv;
    kernel->nt = nt;
    vertices.assign(kernel->tetra_vertices, kernel->tetra_vertices + 4L * nt);
    skv_ensure_neighbours(kernel);
    skv_ensure_vertex_tetra_table(kernel);
  }
  // Back to the mesh as built.
  void restore() {
    // Coordinates and nv are left alone, so this undoes only operations that neither move nor add
    // vertices.
    std::memcpy(kernel->tetra_vertices, vertices.data(), sizeof(int) * vertices.size());
    kernel->nt = nt;
    kernel->nt_holes = 0;
    skv_build_neighbours(kernel);
    skv_rebuild_vertex_tetra_table(kernel);
  }
  ~MeshKernel() { quorvane_context_delete(context); }
};

void BM_EdgeRemoval(benchmark::State &state) {
  MeshKernel mesh(tetra_kit::wrapped_bipyramid(static_cast<int>(state.range(0)), 1.0));
  skv_kernel *kernel = mesh.kernel;
  skv_edge_shell shell;
  skv_edge_shell_init(&shell, 16);
  skv_op_params params{};
  params.min_volume = 1e-10;
  params.quality_factor = 0.01f;
  // Matches the largest ring registered below; a longer range needs a higher limit here.
  params.max_ring = 12;
  long removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mesh.restore();
    skv_edge_shell_reset(&shell);
    // The edge to remove joins vertices 1 and 2; its ends are set after the reset and before the
    // shell is collected.
    shell.edge_a = 1;
    shell.edge_b = 2;
    int closed = 0;
    skv_collect_edge_shell(kernel, &shell, nullptr, &closed);
    state.ResumeTiming();
    int done = 0;
    skv_remove_edge_by_ring_triangulation(kernel, &shell, &params, &done);
    removed += done;
  }
  skv_edge_shell_release(&shell);
  state.SetItemsProcessed(removed);
}
BENCHMARK(BM_EdgeRemoval)->DenseRange(3, 12);

void BM_FaceFlips(benchmark::State &state) {
  MeshKernel mesh(tetra_kit::jittered_grid(12, 1.0, 0.3, 5));
  skv_kernel *kernel = mesh.kernel;
  skv_op_params params{};
  params.min_volume = 1e-10;
  long flips = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mesh.restore();
    state.ResumeTiming();
    // Every face of the first thousand tetrahedra, flipped where acceptable.
    for (int t = 1; t <= 1000; ++t)
      for (int f = 1; f <= 4; ++f) {
        // An accepted flip changes the mesh at once, so later faces are tried on the changed mesh.
        int done = 0;
        skv_flip_face(kernel, t, f, &params, &done);
        flips += done;
      }
  }
  // Items are attempts, 1000 x 4 faces, whether or not they flip; the flips counter gives the
  // accepted ones per iteration.
  state.SetItemsProcessed(state.iterations() * 4000);
  state.counters["flips"] = benchmark::Counter(static_cast<double>(flips), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FaceFlips)->Unit(benchmark::kMillisecond);

}  // namespace
