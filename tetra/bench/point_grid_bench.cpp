// Start-element lookup through the bucket grid: 1 M positions over a grid
// holding 200k jittered vertices.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_point_grid.h"

namespace {

using namespace qv::tetra;

// Mesh vertices and probes share one coordinate array: 1 to 200000 go into the grid, 200001 to
// 1200000 are looked up. The grid is built once, outside the timed loop.
void BM_FindElementNearPoint(benchmark::State &state) {
  KernelRecord &r = tetra_kit::quiet_record_one();
  r.m_contr5.BOXES = 1024;
  r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
  r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = 63;
  constexpr kint in_mesh = 200000, probes = 1000000, n = in_mesh + probes;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> at(0, 65535);
  std::vector<double> coor(3 * n), size(n, 100.0);
  for (double &x : coor) x = at(random);
  std::vector<kint> velem(n, 0), next(n), head(64 * 64 * 64, 0);
  // Vertex numbers are 1-based, so slot v belongs to vertex v + 1, which names element v + 1. The
  // references therefore stay within 1..ne, with ne equal to in_mesh; the probes keep 0.
  for (kint v = 0; v < in_mesh; ++v) velem[v] = v + 1;
  tet_build_point_grid(1, coor.data(), 0, in_mesh, head.data(), 63, 63, 63, velem.data(), next.data(),
                       size.data(), n);
  const kint ne = in_mesh;
  for (auto _ : state) {
    kint sum = 0, out = 0;
    for (kint p = in_mesh + 1; p <= n; ++p) {
      tet_find_element_near_point(1, coor.data(), p, head.data(), next.data(), velem.data(), ne, out);
      // Summing the answers keeps each lookup's result in use.
      sum += out;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * probes);
}
BENCHMARK(BM_FindElementNearPoint)->Unit(benchmark::kMillisecond);

}  // namespace
