// The edge-removal pass over the bad elements and the smoothing of bad
// vertices on a jittered 40^3 grid.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/optimisation/tet_vertex_passes.h"

namespace {

using namespace qv::tetra;

// Times an edge pass and a vertex smoothing pass on one shared grid, whose element arrays carry
// this many spare, zeroed elements at the end. The edge pass gets the whole capacity to work in,
// while the smoothing is given just the real elements. Both work on copies and restore them with
// the clock stopped, so every pass begins from the same vertices.
constexpr kint kRoom = 200000;

kint session() {
  KernelRecord &r = tetra_kit::quiet_record_one();
  r.m_volbd.EPSVOL = 1e-9;
  r.m_voltes.EPS = 1e-9;
  return 1;
}

// 40^3 vertices, the inner ones moved at random by up to 0.3 of the spacing.
const tetra_kit::TestMesh &grid40() {
  static const tetra_kit::TestMesh mesh = [] {
    tetra_kit::TestMesh m = tetra_kit::jittered_grid(40, 39.0, 0.3, 11);
    // The arrays are longer than the mesh from here on, so the benchmarks subtract kRoom from the
    // array size to get the number of real elements.
    m.elem.resize(m.elem.size() + 4 * kRoom, 0);
    m.neig.resize(m.neig.size() + 4 * kRoom, 0);
    return m;
  }();
  return mesh;
}

void BM_OptimiseEdgeShells(benchmark::State &state) {
  const kint k = session();
  const auto &m = grid40();
  const kint ne0 = static_cast<kint>(m.elem.size() / 4) - kRoom;
  tetra_kit::TestMesh work;
  // One entry for each element the arrays can hold, spare ones included, and one more.
  std::vector<kint> flags(static_cast<std::size_t>(ne0 + kRoom + 1), 0);
  std::vector<double> size(static_cast<std::size_t>(m.np()), 1.0);
  const kint none = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The whole mesh is copied here, not just the coordinates, since the pass works on the
    // elements and neighbours too; ne and np start again from the grid's own counts.
    work = m;
    kint ne = ne0, np = m.np();
    state.ResumeTiming();
    tet_optimise_edge_shells(k, &none, &none, 0, work.elem.data(), work.neig.data(), 0, ne0 + kRoom, ne,
                             work.coor.data(), size.data(), np, np, work.velem.data(), 4.0, 0, flags.data());
    benchmark::DoNotOptimize(work.elem.data());
  }
  state.SetItemsProcessed(state.iterations() * ne0);
}
BENCHMARK(BM_OptimiseEdgeShells)->Unit(benchmark::kMillisecond);

void BM_SmoothVertices(benchmark::State &state) {
  const kint k = session();
  const auto &m = grid40();
  const kint ne = static_cast<kint>(m.elem.size() / 4) - kRoom, np = m.np();
  tetra_kit::TestMesh work = m;
  std::vector<kint> flags(static_cast<std::size_t>(ne + 1), 0), worst_element(static_cast<std::size_t>(np), 0);
  std::vector<double> worst_value(static_cast<std::size_t>(np), 0);
  kint stamp = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Smoothing moves vertices, so restoring the coordinates is enough here. The flags are cleared
    // as well, while the stamp runs on from pass to pass.
    work.coor = m.coor;
    std::fill(flags.begin(), flags.end(), 0);
    state.ResumeTiming();
    tet_smooth_vertices(k, work.elem.data(), work.neig.data(), ne, work.coor.data(), 1, np, 30.0,
                        worst_element.data(), flags.data(), worst_value.data(), stamp);
    benchmark::DoNotOptimize(work.coor.data());
  }
  state.SetItemsProcessed(state.iterations() * np);
}
BENCHMARK(BM_SmoothVertices)->Unit(benchmark::kMillisecond);

}  // namespace
