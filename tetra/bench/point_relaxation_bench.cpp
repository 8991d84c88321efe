// The relaxation of added points (tet_remove_or_relax_point) over 10,000
// displaced inner vertices of a jittered grid: points per second. Grid
// vertices 1..8 stand for box corners, so removals are rare and the
// lattice search does the work.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/tet_point_relaxation.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/test_meshes.h"

namespace {

using qv::tetra::kint;

// Each pass builds a fresh grid, displaces its inner vertices with the clock stopped, then times
// two calls per point: boulem gathers the elements around it and tet_remove_or_relax_point works
// on that list.
void BM_RemoveOrRelaxPoint(benchmark::State &state) {
  const kint k = 1;
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  r.m_volbd.EPSVOL = 1e-12;
  const int side = 24;  // 22^3 = 10,648 inner vertices
  for (auto _ : state) {
    state.PauseTiming();
    tetra_kit::TestMesh m = tetra_kit::jittered_grid(side, 3.0 * (side - 1), 0.2, 7);
    // Marks and stamp start from zero together and are then shared by both kernel calls, so
    // neither may be reset alone halfway through a pass.
    std::vector<kint> mark(m.ne() + 1, 0), ball(512);
    kint stamp = 0;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> push(-0.6, 0.6);
    std::vector<kint> points;
    for (kint v = 9; v <= m.np() && points.size() < 10000; ++v) {
      const double *x = m.coor.data() + 3 * (v - 1);
      bool inner = true;
      // The grid spans 0 to 3 * 23 = 69 on each axis. A vertex within 1e-9 of a face is left out,
      // so the outer faces are not displaced.
      for (int c = 0; c < 3; ++c) inner = inner && x[c] > 1e-9 && x[c] < 3.0 * (side - 1) - 1e-9;
      if (!inner) continue;
      points.push_back(v);
      for (int c = 0; c < 3; ++c) m.coor[3 * (v - 1) + c] += push(random);
    }
    state.ResumeTiming();
    for (kint p : points) {
      kint n = 0, outcome = 0;
      // The ball is gathered right before its point is treated, because work on earlier points may
      // have changed the elements around this one. The list holds at most 512 elements.
      qv::tetra::boulem(k, m.elem.data(), m.neig.data(), p, m.velem[p - 1], ball.data(), n, 512, mark.data(), stamp);
      qv::tetra::tet_remove_or_relax_point(k, m.elem.data(), m.neig.data(), 0, nullptr, ball.data(), n, m.coor.data(),
                                           m.velem.data(), nullptr, mark.data(), stamp, p, outcome);
    }
    state.counters["points"] = static_cast<double>(points.size());
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(points.size()), benchmark::Counter::kIsIterationInvariantRate);
  }
}
BENCHMARK(BM_RemoveOrRelaxPoint)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
