// Field points on the lattice edges of a jittered 200k-vertex grid: the
// selection and the creation with its batch filtering.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/stages/tet_field_points.h"

namespace {

using namespace qv::tetra;

// Times the selection of long edges followed by the creation of points on them, over a jittered
// lattice of 59^3 vertices. The selection leaves its chosen edges, ratios and count for the
// creation, so the two calls must run in this order. Inputs are kept aside and copied back outside
// the timing before every pass.
void BM_CreateEdgePoints(benchmark::State &state) {
  KernelRecord &r = tetra_kit::quiet_record_one();
  r.m_contr5.BOXES = 1024;
  r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
  r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = 63;
  constexpr kint side = 59, nv = side * side * side;
  // Jitter included, coordinates stay between about 280 and 64619. Divided by 1024 they give 0 to
  // 63 on each axis, which fits the 64^3 entries of head.
  const double spacing = 65000.0 / side;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-0.2 * spacing, 0.2 * spacing), sized(0.25, 0.6);
  std::vector<double> coor0, size0;
  std::vector<kint> e1, e2;
  for (kint z = 0; z < side; ++z)
    for (kint y = 0; y < side; ++y)
      for (kint x = 0; x < side; ++x) {
        for (kint c : {x, y, z}) coor0.push_back(500 + spacing * static_cast<double>(c) + jitter(random));
        // The size is 0.25 to 0.6 of the spacing, so an unjittered edge is about 1.7 to 4 sizes
        // long.
        size0.push_back(spacing * sized(random));
        // x runs fastest: the neighbours of vertex 1 are 2, 60 and 3482. The tests below keep
        // edges from leaving the lattice.
        const kint v = x + side * (y + side * z) + 1;
        if (x + 1 < side) e1.push_back(v), e2.push_back(v + 1);
        if (y + 1 < side) e1.push_back(v), e2.push_back(v + side);
        if (z + 1 < side) e1.push_back(v), e2.push_back(v + side * side);
      }
  // Room for two new points on every edge; the creation is given room - 2 as its limit.
  const kint nedge = static_cast<kint>(e1.size()), room = nv + 2 * nedge + 2;
  coor0.resize(3 * static_cast<std::size_t>(room));
  size0.resize(static_cast<std::size_t>(room));
  std::vector<double> ratio(static_cast<std::size_t>(nedge)), coor, size;
  std::vector<kint> sel(static_cast<std::size_t>(nedge)), velem(static_cast<std::size_t>(room), 1),
      head(64 * 64 * 64), next(static_cast<std::size_t>(room)), a, b;
  for (auto _ : state) {
    state.PauseTiming();
    coor = coor0, size = size0, a = e1, b = e2;
    // The chains of the last pass would lead to points that this pass has not created yet.
    std::fill(head.begin(), head.end(), 0);
    kint nsel = 0, nbatch = 0, np = nv, np0 = nv, ntot = 0;
    state.ResumeTiming();
    tet_select_long_edges(1, nedge, 3.24, 1.0, 0.9998489885977783, 2.414, ratio.data(), sel.data(), a.data(),
                          b.data(), coor.data(), size.data(), nullptr, nedge, nsel);
    tet_create_edge_points(1, nsel, nbatch, 1.4142135623730951, 1.0, np, np0, room - 2, nullptr, nullptr,
                           sel.data(), ratio.data(), a.data(), b.data(), coor.data(), size.data(), velem.data(),
                           head.data(), next.data(), nullptr, ntot);
    benchmark::DoNotOptimize(np);
    state.counters["points"] = static_cast<double>(np - nv);
  }
}
BENCHMARK(BM_CreateEdgePoints)->Unit(benchmark::kMillisecond);

}  // namespace
