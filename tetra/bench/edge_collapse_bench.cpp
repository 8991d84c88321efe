// Edge collapses over the edges of a jittered grid, each from the grid as
// built (the copy back is timed too): collapses tried per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"

namespace {

using namespace qv::tetra;

// Tries one edge per iteration with one of two collapse routines, chosen by the template flag, and
// cycles through the distinct edges of a small grid. A working copy is changed in place and, once
// a collapse has emptied an endpoint, restored from the untouched grid.
template <bool OneWay>
void BM_CollapseEdges(benchmark::State &state) {
  KernelRecord &r = tetra_kit::quiet_record_one();
  r.m_volbd.EPSVOL = 1e-9;
  const tetra_kit::TestMesh grid = tetra_kit::jittered_grid(6, 10.0, 0.3, 5);
  // Neighbouring elements share edges; ordering each pair by vertex number lets the set keep an
  // edge once, so (7, 3) and (3, 7) both become (3, 7).
  std::set<std::pair<kint, kint>> unique;
  for (kint e = 0; e < grid.ne(); ++e)
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        unique.insert(std::minmax(grid.elem[4 * e + i], grid.elem[4 * e + j]));
  const std::vector<std::pair<kint, kint>> edges(unique.begin(), unique.end());
  tetra_kit::TestMesh m = grid;
  std::vector<kint> mark(grid.ne() + 1, 0);
  kint stamp = 0, collapsed = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto [a, b] = edges[i];
    i = (i + 1) % edges.size();
    if (OneWay)
      tuekoq(1, m.elem.data(), m.neig.data(), a, b, m.coor.data(), m.velem.data(), mark.data(), stamp);
    else
      tuecoq(1, m.elem.data(), m.neig.data(), a, b, 0, m.coor.data(), m.velem.data(), 0.01, mark.data(), stamp);
    // A zero entry for either endpoint is the sign of a collapse. Only then are the four arrays
    // copied back; the marks and the stamp are not.
    if (m.velem[a - 1] == 0 || m.velem[b - 1] == 0) {
      ++collapsed;
      m.elem = grid.elem;
      m.neig = grid.neig;
      m.coor = grid.coor;
      m.velem = grid.velem;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["collapsed"] = static_cast<double>(collapsed);
}
BENCHMARK(BM_CollapseEdges<false>);
BENCHMARK(BM_CollapseEdges<true>);

}  // namespace
