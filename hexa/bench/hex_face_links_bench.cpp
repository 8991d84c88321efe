// The face links on one thread (the sweep through the face table) over an
// n^3 grid of about 10^6 hexahedra, taken in the mesh's order and in a
// shuffled order, as a list: hexahedra per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "hexa/bench/hex_bench_support.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"

namespace {

// Arguments: grid side, shuffled (0 or 1).
void BM_FaceLinks(benchmark::State &state) {
  hex_kernel *k = hex_bench::kernel(4, 6);
  k->verbose = 0;
  hex_mesh *mesh = nullptr;
  hex_guard_run(k, [&] { mesh = hex_bench::grid(k, static_cast<int>(state.range(0)), 0); });
  const std::int32_t count = mesh->hexahedron_count;
  std::vector<hex_hexahedron *> list;
  for (std::int32_t i = 1; i <= count; ++i) list.push_back(&mesh->hexahedra[i]);
  if (state.range(1)) std::shuffle(list.begin(), list.end(), std::mt19937(5));
  std::int64_t linked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (hex_hexahedron *h : list)
      for (hex_hexahedron *&n : h->neighbour) n = nullptr;
    state.ResumeTiming();
    hex_guard_run(k, [&] { hex_build_face_neighbours(k, mesh, list.data(), count); });
    linked += count;
  }
  state.counters["hexa/s"] = benchmark::Counter(static_cast<double>(linked), benchmark::Counter::kIsRate);
  state.counters["peak_bytes/hexa"] = static_cast<double>(k->bytes_peak) / count;
  hex_kernel_release(k);
  hex_kernel_delete(k);
}
BENCHMARK(BM_FaceLinks)->Args({100, 0})->Args({100, 1})->Unit(benchmark::kMillisecond);

}  // namespace
