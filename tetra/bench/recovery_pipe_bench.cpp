// The missing-edge recovery tkt3tn on structured grids: 100, 1,000 and
// 10,000 listed segments between grid vertices two to three cells apart,
// forced in as chains of points; edges recovered per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tetra/kernel/recovery/tet_cavities.h"
#include "tetra/kernel/recovery/tkt3tn.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/test_meshes.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// A grid is sized to the number of segments and the segment ends are drawn once. Each iteration
// then recovers the same list on a fresh copy of that grid, and the results are counted with the
// clock stopped.
void BM_MissingEdgeRecovery(benchmark::State &state) {
  const kint segments = state.range(0);
  KernelRecord &r = tetra_kit::quiet_shell_record_one();
  const kint k = 1;
  // About 30 vertices a segment, so that the segments seldom meet.
  int n = 6;
  while (static_cast<kint>(n) * n * n < 30 * segments) ++n;
  // n vertices a side make n - 1 cells of edge 8. For 100 segments the loop stops at n = 15, since
  // 15^3 = 3375 reaches 3000 and 14^3 = 2744 does not, so the side is 112.
  const double side = 8.0 * (n - 1);
  const double a[3] = {0, 0, 0}, b[3] = {side, side, side};
  const TestMesh grid = tetra_kit::box_grid(a, b, n, n, n);
  const kint np0 = grid.np(), ne0 = grid.ne();
  // Recovery adds points and elements to the mesh, so the arrays get room for 40 vertices and 400
  // elements per segment beyond the grid.
  const kint npmax = np0 + 40 * segments + 10, nemax = ne0 + 400 * segments + 100;
  std::mt19937_64 rng(11);
  // Starts run from 1 to n - 4 and steps reach 3, so the far end is at most n - 1, the last vertex
  // index on an axis. With n = 15, 11 + 3 = 14.
  std::uniform_int_distribution<int> cell(1, n - 4), step(2, 3);
  auto id = [&](int i, int j, int l) {
    // box_grid numbers z fastest, then y, then x.
    return static_cast<kint>(l) * n * n + static_cast<kint>(j) * n + i + 1;
  };
  std::vector<kint> ends;
  for (kint s = 0; s < segments; ++s) {
    const int i = cell(rng), j = cell(rng), l = cell(rng);
    ends.insert(ends.end(), {id(i, j, l), id(i + step(rng), j + step(rng) - 1, l + step(rng))});
  }
  std::vector<kint> words(tet_cavity_lists_words(), 0);
  const CavityLists lists = tet_cavity_lists_over(words.data());
  std::vector<kint> ehead(2 * np0, 0), eent(2, 0);
  kint recovered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The copy keeps the grid's entries, and the resizes below append zeros up to the capacities
    // passed to tkt3tn.
    TestMesh m = grid;
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    m.coor.resize(3 * npmax, 0.0);
    m.velem.resize(npmax, 0);
    std::vector<double> size(npmax, 1.0);
    std::vector<kint> mark(nemax + 1, 0), vwork(2 * npmax + 2, 0), miss = ends, order(segments),
        result(2 * segments), work(2 * segments);
    // Segments are numbered from 1 and listed in their drawn order.
    for (kint s = 0; s < segments; ++s) order[s] = s + 1;
    // These record fields are set again for each iteration because the record outlives the mesh
    // copy; an error flag raised in one pass must not carry into the next.
    r.m_volbd.VOLMIN = r.m_volbd.EPSVOL = 1.25;
    r.m_change.ALPHA = 0.001;
    r.m_utvor4.LERROR = r.m_utvor4.LPLMEM = false;
    kint ne = ne0, np = np0, stamp = 0;
    const kint nehead = 2 * np0;
    state.ResumeTiming();
    tkt3tn(k, eent.data(), ehead.data(), nehead, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), size.data(),
           m.velem.data(), npmax, np, np0, np0, segments, miss.data(), order.data(), result.data(), mark.data(),
           work.data(), segments, stamp, lists, vwork.data());
    state.PauseTiming();
    // Each segment has two result entries, and a positive first one counts as recovered.
    for (kint s = 0; s < segments; ++s) recovered += result[2 * s] > 0;
    state.ResumeTiming();
  }
  state.counters["edges_per_s"] = benchmark::Counter(static_cast<double>(recovered), benchmark::Counter::kIsRate);
  // The total over the iterations is divided by the segment count and then averaged per iteration:
  // 95 of 100 recovered in each pass reads 0.95.
  state.counters["recovered"] =
      benchmark::Counter(static_cast<double>(recovered) / static_cast<double>(segments), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MissingEdgeRecovery)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
