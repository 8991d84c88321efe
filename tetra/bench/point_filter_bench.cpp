// The candidate filter on a batch of 32000 random field points, and the
// sphere check of the million-element grid.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/stages/tet_point_filter.h"

namespace {

using namespace qv::tetra;

// Record 1 with a grid of 64^3 cells over the working box.
kint record() {
  KernelRecord &r = tetra_kit::quiet_record_one();
  r.m_contr5.BOXES = 1024;
  r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
  // The top cell index is 63 on each axis, which pairs with the 64 * 64 * 64 list heads that
  // BM_FilterBatch allocates. Changing one means changing the other.
  r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = 63;
  return 1;
}

void BM_FilterBatch(benchmark::State &state) {
  const kint k = record();
  constexpr kint n = 32000;
  // A fixed seed gives the same batch in each run, so timings can be compared.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> at(0, 65535);
  std::vector<double> coor0(3 * n), size0(n, 600.0);
  for (double &x : coor0) x = at(random);
  std::vector<double> coor, size;
  std::vector<kint> head(64 * 64 * 64), chain(n), iarr(n);
  for (auto _ : state) {
    state.PauseTiming();
    // The filter receives mutable arrays, so coordinates, sizes, heads and the counter e are put
    // back with the clock stopped. Without this, a later iteration would start from the state the
    // previous one left.
    coor = coor0;
    size = size0;
    std::fill(head.begin(), head.end(), 0);
    kint e = 1;
    state.ResumeTiming();
    tet_filter_points_by_grid(k, coor.data(), size.data(), 1, n, 1.0, iarr.data(), head.data(), chain.data(),
                              e);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_FilterBatch)->Unit(benchmark::kMillisecond);

void BM_SphereCheckMillion(benchmark::State &state) {
  const kint k = record();
  const auto &m = tetra_kit::million_element_grid();
  std::vector<double> cent(3 * m.ne()), rad(m.ne());
  std::vector<kint> list(4 * m.ne());
  // The spheres are computed once, ahead of the loop, so the timed part is the violation check
  // alone. Centres take three doubles per element, radii one.
  tet_all_circumspheres(k, m.elem.data(), nullptr, m.ne(), nullptr, m.coor.data(), cent.data(), rad.data());
  for (auto _ : state) {
    // The violation count restarts at zero for each pass over the same mesh.
    kint n = 0;
    tet_collect_sphere_violations(k, m.elem.data(), m.neig.data(), cent.data(), rad.data(), list.data(),
                                  m.ne(), nullptr, m.coor.data(), 0, nullptr, n);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_SphereCheckMillion)->Unit(benchmark::kMillisecond);

}  // namespace
