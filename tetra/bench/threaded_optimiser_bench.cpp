// One run of the threaded optimiser on a perturbed box grid, on one worker
// and on every processor.

#include <benchmark/benchmark.h>

#include "tetra/tests/kit/test_meshes.h"
#include "tetra/src/threaded_optimiser.h"

namespace {

using tetra_kit::TestMesh;

// The static grid is built on the first call and shared by later runs, so the four argument pairs
// start from the same vertices and elements.
const TestMesh &perturbed_box() {
  static const TestMesh mesh = tetra_kit::jittered_grid(41, 1.0, 0.2, 2026);
  return mesh;
}

void BM_ThreadedOptimiser(benchmark::State &state) {
  const TestMesh &input = perturbed_box();
  const std::int64_t threads = state.range(0), swap = state.range(1);
  TestMesh m;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous run changed the mesh in place, so each iteration copies the input afresh while
    // the clock is stopped.
    m = input;
    std::int64_t nv = m.np(), ne = m.ne();
    // Both arrays hold four entries per tetrahedron and are sized for twice the starting count:
    // 1000 elements give 8000 entries each.
    const std::int64_t ne_max = 2 * ne;
    m.elem.resize(static_cast<std::size_t>(4 * ne_max));
    m.neig.resize(static_cast<std::size_t>(4 * ne_max));
    state.ResumeTiming();
    tet_parallel_optimise(0, threads, nv, nv, 0, m.coor.data(), m.velem.data(), ne, ne_max, m.elem.data(),
                          m.neig.data(), swap);
    benchmark::DoNotOptimize(m.coor.data());
  }
  // A count of 0 is reported as the number of processors online.
  state.counters["threads"] = static_cast<double>(threads ? threads : plp_online_processors());
  state.SetItemsProcessed(state.iterations() * input.np());
  state.SetLabel("items: vertices");
}

// Thread count 0: every processor online.
BENCHMARK(BM_ThreadedOptimiser)
    ->ArgNames({"threads", "swap"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
