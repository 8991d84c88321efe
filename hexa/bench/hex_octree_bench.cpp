// The octree over icospheres and its conforming into hexahedra: octants
// and hexahedra per second, tracked peak bytes per hexahedron.

#include <benchmark/benchmark.h>

#include "hexa/bench/hex_bench_support.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "testing/surface_io.h"

namespace {

// Minimum and maximum levels 6 and 7 give about 2 10^5 hexahedra, 7 and 8
// about 1.5 10^6.
void BM_OctreeAndConforming(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(5);
  std::int64_t octants = 0, hexahedra = 0, peak = 0;
  double octree_seconds = 0, conform_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    hex_kernel *k = hex_bench::kernel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Overrides the 1 that hex_bench::kernel sets, so both measured stages run with this setting
    // off.
    k->recover_sharp_angles = 0;
    hex_mesh *surface = nullptr;
    hex_octree *octree = nullptr;
    hex_guard_run(k, [&] {
      surface = hex_bench::surface(k, sphere);
      hex_analyze_surface(k, surface);
      octree = octree_init_box(k, surface);
    });
    state.ResumeTiming();
    // The benchmark's timer sees only the sum of the two stages; these wall-clock stamps split it,
    // with t1 ending the octree build and starting the conforming.
    const auto t0 = hex_bench::seconds_now();
    hex_guard_run(k, [&] { octree_build(k, octree, surface, nullptr); });
    octants += octree->octant_count;
    const auto t1 = hex_bench::seconds_now();
    hex_mesh *mesh = nullptr;
    hex_guard_run(k, [&] { mesh = hex_conform_octree(k, octree, surface); });
    const auto t2 = hex_bench::seconds_now();
    octree_seconds += t1 - t0, conform_seconds += t2 - t1;
    hexahedra += mesh->hexahedron_count;
    // The kernel is new in each iteration, so its peak includes the untimed setup as well. Without
    // hexahedra the divisor is 1 and the raw peak is reported. It must be read before the kernel
    // is deleted.
    peak = k->bytes_peak / (mesh->hexahedron_count > 0 ? mesh->hexahedron_count : 1);
    state.PauseTiming();
    hex_kernel_release(k);
    hex_kernel_delete(k);
    // The library expects a running timer both at the PauseTiming that opens the next iteration
    // and when the loop ends.
    state.ResumeTiming();
  }
  // Each rate divides by its own stage's seconds: 200000 hexahedra conformed in 0.5 s give 400000,
  // however long the octree took.
  state.counters["octants/s"] = octree_seconds > 0 ? octants / octree_seconds : 0;
  state.counters["hexahedra/s"] = conform_seconds > 0 ? hexahedra / conform_seconds : 0;
  state.counters["hexahedra"] = static_cast<double>(hexahedra) / state.iterations();
  state.counters["peak bytes/hexahedron"] = static_cast<double>(peak);
}
BENCHMARK(BM_OctreeAndConforming)->Args({6, 7})->Args({7, 8})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
