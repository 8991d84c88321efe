// Colouring and reallocation of the conformed hexahedra of an icosphere:
// hexahedra per second of each.

#include <benchmark/benchmark.h>

#include "hexa/bench/hex_bench_support.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "testing/surface_io.h"

namespace {

// Levels 7 and 8 give about 1.5 10^6 hexahedra.
void BM_ColourAndReallocate(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(5);
  std::int64_t hexahedra = 0;
  double colour_seconds = 0, reallocate_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    hex_kernel *k = hex_bench::kernel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Switches off the coarse check that hex_bench::kernel turns on, before any stage of the setup
    // runs.
    k->check_coarse_hexahedra = 0;
    hex_mesh *mesh = nullptr;
    hex_guard_run(k, [&] {
      hex_mesh *surface = hex_bench::surface(k, sphere);
      hex_analyze_surface(k, surface);
      hex_octree *octree = octree_init_box(k, surface);
      octree_build(k, octree, surface, nullptr);
      mesh = hex_conform_octree(k, octree, surface);
    });
    // Taken before either timed stage, so both rates below share one count, that of the conformed
    // mesh.
    hexahedra += mesh->hexahedron_count;
    state.ResumeTiming();
    const auto t0 = hex_bench::seconds_now();
    hex_guard_run(k, [&] { hex_colour_subdomains(k, mesh); });
    const auto t1 = hex_bench::seconds_now();
    // Runs on the mesh the colouring has just worked on, so swapping the two stages would change
    // what each of them measures.
    hex_guard_run(k, [&] { hex_reallocate_mesh(k, mesh); });
    const auto t2 = hex_bench::seconds_now();
    // The middle stamp serves both stages: stamps of 10.0, 10.2 and 10.5 add 0.2 s to the
    // colouring and 0.3 s to the reallocation.
    colour_seconds += t1 - t0, reallocate_seconds += t2 - t1;
    state.PauseTiming();
    hex_kernel_release(k);
    hex_kernel_delete(k);
    state.ResumeTiming();
  }
  state.counters["colour hexahedra/s"] = colour_seconds > 0 ? hexahedra / colour_seconds : 0;
  // A plain value rather than a library rate counter, which would divide by the time of both
  // stages together.
  state.counters["reallocate hexahedra/s"] = reallocate_seconds > 0 ? hexahedra / reallocate_seconds : 0;
  state.counters["hexahedra"] = static_cast<double>(hexahedra) / state.iterations();
}
BENCHMARK(BM_ColourAndReallocate)->Args({7, 8})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
