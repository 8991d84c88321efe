// The six size stages of a fix (small size, overlap and bad shape passes
// with growing sizes) on spheres whose every triangle was cut into needles
// next to one corner, 10^4 to 10^6 triangles: triangles per second.

#include <benchmark/benchmark.h>

#include <cmath>

#include "cleaner/kernel/clean/stl_bool.h"
#include "surface_io.h"

namespace {

// Each triangle cut in three at a point next to its third corner.
qv_surfaces::Surface needle_sphere(long wanted) {
  // Cutting in three makes 60 * 4^level triangles from 20 * 4^level, and the loop stops at the
  // largest level that stays within wanted: 10000 gives level 3 and 3840 triangles, 1000000 gives
  // level 7 and 983040. Below 240 the level stays 0.
  int level = 0;
  while (60L * (1L << (2 * (level + 1))) <= wanted) ++level;
  qv_surfaces::Surface s = qv_surfaces::icosphere(level);
  const std::size_t n = s.triangles.size();
  // The loop appends to both arrays, so n is fixed beforehand to keep new triangles from being cut
  // again, and t, a, b and c are copies because push_back may move the storage.
  for (std::size_t i = 0; i < n; ++i) {
    const auto t = s.triangles[i];
    const auto a = s.xyz[std::size_t(t[0])], b = s.xyz[std::size_t(t[1])], c = s.xyz[std::size_t(t[2])];
    std::array<double, 3> p;
    // One hundredth of the way from corner c to the centroid: the triangle on edge ab stays nearly
    // full size and the other two become needles.
    for (int k = 0; k < 3; ++k) p[k] = c[k] + 0.01 * ((a[k] + b[k] + c[k]) / 3 - c[k]);
    const int q = static_cast<int>(s.xyz.size());
    s.xyz.push_back(p);
    // The three pieces keep the directed edges ab, bc and ca of the parent, so the winding still
    // agrees with its neighbours.
    s.triangles[i] = {t[0], t[1], q};
    s.triangles.push_back({t[1], t[2], q});
    s.triangles.push_back({t[2], t[0], q});
  }
  return s;
}

void BM_SizeStages(benchmark::State &state) {
  const qv_surfaces::Surface s = needle_sphere(state.range(0));
  // Each row scales the tolerance, small size, bad shape size and shape ratio. A negative first
  // entry marks the last stage, which uses tolGeom and runs three rounds instead of one, making
  // eight rounds in all.
  const double factors[6][4] = {{0.05, 0.1, 0.05, 0.01}, {0.1, 0.2, 0.1, 0.02}, {0.09, 0.3, 0.15, 0.1},
                                {0.1, 0.5, 0.25, 0.2},   {0.16, 0.8, 0.4, 0.5}, {-1, 1, 0.5, 1}};
  for (auto _ : state) {
    // The repairs change the mesh, so each iteration builds a new one, with loading, linking and
    // detection kept off the clock.
    state.PauseTiming();
    Stl_Bool b(0.1, 10, 1e-4);
    for (std::size_t i = 0; i < s.xyz.size(); ++i) b.mesh->addNumberedPoint(static_cast<int>(i + 1), s.xyz[i].data());
    for (const auto &t : s.triangles) {
      const int ids[3] = {t[0] + 1, t[1] + 1, t[2] + 1};
      b.mesh->addNumberedTriangleInDomain(ids);
    }
    b.rebuildMeshLinked(true, false, true);
    b.mesh->refreshAllNormals();
    const double sizeMin = 0.01 * 2 * std::sqrt(3.0), tolGeom = sizeMin / 5, ratio = 0.05;
    const double cosMin = std::cos(15 * 3.141592653589793 / 180);
    b.mesh->detectionList(true);
    b.detectBadShapes(0.5 * sizeMin, ratio);
    b.detectSmallEdges(sizeMin);
    b.detectOverlaps(cosMin);
    state.ResumeTiming();
    int repairs = 0;
    for (const auto &f : factors) {
      b.mesh->tolerance = f[0] < 0 ? tolGeom : std::min(f[0] * sizeMin, tolGeom);
      for (int round = 0; round < (f[0] < 0 ? 3 : 1); ++round) {
        repairs += b.smallSize(f[1] * sizeMin);
        repairs += b.overlap(0, cosMin);
        repairs += b.badShape(f[2] * sizeMin, f[3] * ratio, cosMin);
      }
    }
    benchmark::DoNotOptimize(repairs);
  }
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(s.triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_SizeStages)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
