// The triangle-only output's optimisation, ten relaxed sweeps over the
// vertices, on a jittered sphere of about 1.3 10^6 triangles with one
// thread and all of them (triangles per second, the ten sweeps counted
// once).

#include <benchmark/benchmark.h>

#include <random>

#include "common/plp/plp.h"
#include "hexa/bench/hex_bench_support.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/surface/hex_surface.h"

namespace {

struct Setup {
  hex_kernel *k;
  hex_mesh *mesh = nullptr;
  Setup(int levels, int threads) : k(hex_bench::kernel(4, 6)) {
    k->verbose = 0;
    qv_surfaces::Surface sphere = qv_surfaces::icosphere(levels);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> shift(-1e-3, 1e-3);
    for (auto &p : sphere.xyz)
      for (double &x : p) x += shift(random);
    hex_guard_run(k, [&] {
      mesh = hex_bench::surface(k, sphere);
      hex_surface_link_neighbours(k, mesh);
      k->thread_count = threads > 0 ? threads : plp_online_processors();
      k->worker_pool = plp_init(k->thread_count);
    });
  }
  ~Setup() {
    plp_stop(k->worker_pool);
    k->worker_pool = nullptr;
    hex_kernel_release(k);
    hex_kernel_delete(k);
  }
};

// Arguments: sphere levels, threads (0: all).
void BM_OptimiseTriangles(benchmark::State &state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) hex_guard_run(s.k, [&] { hex_optimise_triangles(s.k, s.mesh); });
  state.counters["triangles"] = s.mesh->triangle_count;
  state.counters["triangles/s"] = benchmark::Counter(s.mesh->triangle_count, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OptimiseTriangles)->Args({8, 1})->Args({8, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
