// The hole-filling pass on a sphere of about 10^5 triangles with 1,000
// small holes (one triangle each, spread over the sphere): holes per second.

#include <benchmark/benchmark.h>

#include "cleaner/kernel/clean/stl_bool.h"
#include "surface_io.h"

namespace {

void BM_FillHoles(benchmark::State &state) {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(6);
  const std::size_t holes = static_cast<std::size_t>(state.range(0)), step = s.triangles.size() / holes;
  int filled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Stl_Bool b(0.1, 10, 1e-4);
    for (std::size_t i = 0; i < s.xyz.size(); ++i) b.mesh->addNumberedPoint(static_cast<int>(i + 1), s.xyz[i].data());
    for (std::size_t i = 0; i < s.triangles.size(); ++i) {
      if (i % step == step / 2) continue;
      const auto &t = s.triangles[i];
      const int ids[3] = {t[0] + 1, t[1] + 1, t[2] + 1};
      b.mesh->addNumberedTriangleInDomain(ids);
    }
    b.rebuildMeshLinked(true, false, true);
    b.mesh->refreshAllNormals();
    b.mesh->collectFreeEdges(0);
    b.mesh->buildDomains(0);
    b.mesh->detectionList(true);
    b.mesh->find_AllFreeClosedContour(false);
    state.ResumeTiming();
    filled = b.fillHoles(0.5);
  }
  state.counters["holes"] = filled;
  state.counters["holes/s"] = benchmark::Counter(static_cast<double>(filled), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_FillHoles)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
