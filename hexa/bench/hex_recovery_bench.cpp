// Boundary recovery of the coloured hexahedra of an icosphere and of a box
// of six references, on one thread and on all of them.

#include <benchmark/benchmark.h>

#include <vector>

#include "common/plp/plp.h"
#include "hexa/bench/hex_bench_support.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "testing/surface_io.h"

namespace {

// Arguments: shape (0 sphere, 1 box), minimum and maximum levels, threads
// (0: all).
void BM_RecoverBoundary(benchmark::State &state) {
  std::vector<int> refs;
  // The icosphere branch leaves refs empty, and hex_bench::surface then gives each triangle
  // reference 1. refs is declared first because the box call takes it as an argument.
  const qv_surfaces::Surface shape =
      state.range(0) == 0 ? qv_surfaces::icosphere(5) : qv_surfaces::six_reference_box(40, refs);
  std::int64_t hexahedra = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    hex_kernel *k = hex_bench::kernel(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    k->check_coarse_hexahedra = 0;
    k->worker_pool = plp_init(static_cast<int>(state.range(3)));
    hex_mesh *mesh = nullptr;
    // Everything up to the colouring is preparation and stays off the clock. Only the mesh pointer
    // leaves the lambda, since the recovery needs neither the surface nor the octree by name.
    hex_guard_run(k, [&] {
      hex_mesh *surface = hex_bench::surface(k, shape, refs);
      hex_analyze_surface(k, surface);
      hex_octree *octree = octree_init_box(k, surface);
      octree_build(k, octree, surface, nullptr);
      mesh = hex_conform_octree(k, octree, surface);
      hex_colour_subdomains(k, mesh);
    });
    // Counted before the recovery, so the rate refers to the hexahedra that go into it.
    hexahedra += mesh->hexahedron_count;
    state.ResumeTiming();
    const auto t0 = hex_bench::seconds_now();
    hex_guard_run(k, [&] { hex_recover_boundary(k, mesh); });
    // Wall time, so work done on pool threads counts as elapsed time here, whereas the library's
    // default CPU time covers the main thread alone.
    seconds += hex_bench::seconds_now() - t0;
    state.PauseTiming();
    hex_kernel_release(k);
    hex_kernel_delete(k);
    state.ResumeTiming();
  }
  state.counters["hexahedra/s"] = seconds > 0 ? hexahedra / seconds : 0;
  state.counters["hexahedra"] = static_cast<double>(hexahedra) / state.iterations();
}
// The last argument pairs the runs: {1, 7, 7, 1} and {1, 7, 7, 0} recover the same box on one
// thread and on all of them.
BENCHMARK(BM_RecoverBoundary)
    ->Args({0, 6, 7, 1})
    ->Args({0, 6, 7, 0})
    ->Args({0, 7, 8, 1})
    ->Args({0, 7, 8, 0})
    ->Args({1, 6, 6, 1})
    ->Args({1, 6, 6, 0})
    ->Args({1, 7, 7, 1})
    ->Args({1, 7, 7, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
