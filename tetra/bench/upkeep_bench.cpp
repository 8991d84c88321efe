// Element array upkeep over the core's structured grid of a box, about a
// million elements: the neighbour build from vertex numbers, and the
// compactions of an array with one element in ten deleted.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_upkeep.h"

namespace {

using namespace qv::tetra;

// Times in-place work on element arrays, always on copies of two shared const meshes so that no
// run alters another's input. The neighbour build rereads one copy of the full grid, while the
// compactions start each iteration from a fresh copy of the holed grid, made with the clock
// paused. Rates are elements per second.
const tetra_kit::TestMesh &grid() { return tetra_kit::million_element_grid(); }

// The grid with every tenth element deleted.
const tetra_kit::TestMesh &holed_grid() {
  // Built once, on the first call, which the benchmarks make before their timed loops.
  static const tetra_kit::TestMesh mesh = [] {
    tetra_kit::TestMesh m = grid();
    // Elements count from 1: with 25 of them, 1, 11 and 21 would go.
    for (kint e = 1; e <= m.ne(); e += 10) tetra_kit::delete_element(m, e);
    return m;
  }();
  return mesh;
}

void BM_BuildElementNeighbours(benchmark::State &state) {
  const auto &m = grid();
  std::vector<kint> elem = m.elem, neig(m.neig.size());
  std::vector<kint> heads(3 * m.np()), chain(4 * m.ne());
  kint ne = m.ne(), np = m.np();
  for (auto _ : state) {
    tet_build_element_neighbours(0, ne, np, elem.data(), heads.data(), chain.data(), neig.data());
    benchmark::DoNotOptimize(neig.data());
  }
  state.SetItemsProcessed(state.iterations() * ne);
}
BENCHMARK(BM_BuildElementNeighbours)->Unit(benchmark::kMillisecond);

template <bool Plain>
void BM_Compact(benchmark::State &state) {
  const auto &m = holed_grid();
  std::vector<kint> elem, neig, velem;
  // Unlike the three arrays below, these are not refilled between iterations.
  std::vector<double> cent(3 * m.ne()), rad(m.ne());
  for (auto _ : state) {
    // A compacted array has no holes left to close, so each pass needs the holed arrays and the
    // full count back.
    state.PauseTiming();
    elem = m.elem;
    neig = m.neig;
    velem = m.velem;
    kint ne = m.ne();
    state.ResumeTiming();
    if (Plain)
      tet_compact_tetra_array_plain(0, elem.data(), neig.data(), velem.data(), ne);
    else
      tet_compact_tetra_array(0, elem.data(), neig.data(), velem.data(), ne, cent.data(), rad.data(), 0);
    benchmark::DoNotOptimize(ne);
  }
  // Counts the elements before compaction, not the reduced `ne`.
  state.SetItemsProcessed(state.iterations() * m.ne());
}
BENCHMARK(BM_Compact<true>)->Name("BM_CompactPlain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compact<false>)->Name("BM_CompactWithCircumspheres")->Unit(benchmark::kMillisecond);

// Carries no `velem`, unlike BM_Compact.
void BM_CompactNeighbours(benchmark::State &state) {
  const auto &m = holed_grid();
  std::vector<kint> elem, neig;
  for (auto _ : state) {
    state.PauseTiming();
    elem = m.elem;
    neig = m.neig;
    kint ne = m.ne();
    state.ResumeTiming();
    tet_compact_tetra_neighbours(0, elem.data(), neig.data(), ne);
    benchmark::DoNotOptimize(ne);
  }
  state.SetItemsProcessed(state.iterations() * m.ne());
}
BENCHMARK(BM_CompactNeighbours)->Unit(benchmark::kMillisecond);

}  // namespace
