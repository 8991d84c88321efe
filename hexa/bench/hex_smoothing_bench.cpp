// The smoothing's stage kernels on a jittered grid of about 10^6
// hexahedra, one thread and all of them: one smoothing pass and the
// quality statistics (hexahedra per second), and the emergency pass on a
// smaller grid with inverted cells.

#include <benchmark/benchmark.h>


#include "common/plp/plp.h"
#include "hexa/bench/hex_bench_support.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"

namespace {

// An n^3 grid of unit hexahedra, inner vertices jittered by up to 0.2,
// linked, balls set, sizes 1. Call inside a run guard.
hex_mesh *jittered_grid(hex_kernel *k, int n) {
  hex_mesh *mesh = hex_bench::grid(k, n, 0.2);
  hex_build_face_neighbours(k, mesh, nullptr, mesh->hexahedron_count);
  hex_set_vertex_balls(mesh);
  return mesh;
}

struct Setup {
  hex_kernel *k;
  hex_mesh *mesh = nullptr;
  Setup(int n, int threads) : k(hex_bench::kernel(4, 6)) {
    k->verbose = 0;
    hex_guard_run(k, [&] {
      mesh = jittered_grid(k, n);
      k->worker_pool = plp_init(threads > 0 ? threads : plp_online_processors());
      hex_register_parallel_types(k, mesh);
    });
  }
  ~Setup() {
    plp_stop(k->worker_pool);
    k->worker_pool = nullptr;
    hex_kernel_release(k);
    hex_kernel_delete(k);
  }
};

// Arguments: grid side, threads (0: all).
void BM_SmoothingPass(benchmark::State &state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) hex_guard_run(s.k, [&] { hex_smooth_mesh(s.k, s.mesh, 1, 0, 1); });
  state.counters["hexahedra"] = s.mesh->hexahedron_count;
  state.counters["hexa/s"] = benchmark::Counter(s.mesh->hexahedron_count, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SmoothingPass)->Args({100, 1})->Args({100, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QualityStatistics(benchmark::State &state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) hex_guard_run(s.k, [&] { hex_quality_statistics(s.k, s.mesh); });
  state.counters["hexahedra"] = s.mesh->hexahedron_count;
  state.counters["hexa/s"] = benchmark::Counter(s.mesh->hexahedron_count, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QualityStatistics)->Args({100, 1})->Args({100, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// A 40^3 grid with one inner vertex in a thousand pushed through its
// neighbour along x: the emergency pass until it is valid again.
void BM_EmergencyResults(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  double invalid = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Setup s(n, 1);
    for (std::int32_t i = 1; i <= s.mesh->vertex_count; i += 997) {
      hex_vertex &v = s.mesh->vertices[i];
      if (v.x > 0.5 && v.x < n - 1.5 && v.y > 0.5 && v.y < n - 0.5 && v.z > 0.5 && v.z < n - 0.5) v.x += 1.3;
    }
    hex_guard_run(s.k, [&] { hex_quality_statistics(s.k, s.mesh); });
    invalid = s.mesh->invalid_hexahedron_count;
    state.ResumeTiming();
    hex_guard_run(s.k, [&] { hex_emergency_results(s.k, s.mesh, 0.01); });
    state.PauseTiming();
    if (s.mesh->invalid_hexahedron_count != 0) state.SkipWithError("invalid hexahedra left");
    state.ResumeTiming();
  }
  state.counters["invalid before"] = invalid;
}
BENCHMARK(BM_EmergencyResults)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
