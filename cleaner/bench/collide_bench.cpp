// The collision step on two crossing spheres of 10^4 to 10^6 triangles in
// all: the search alone (triangles and candidate pairs per second) and the
// whole fix through the C interface with the collision step on (triangles
// per second, peak bytes per triangle of the process).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/collide.h"
#include "quorvane/cleaner.h"
#include "surface_io.h"

namespace {

// Two icospheres, the second moved off the first's symmetry planes, about
// `wanted` triangles in all.
qv_surfaces::Surface crossing(long wanted) {
  int level = 0;
  while (40L * (1L << (2 * (level + 1))) <= 2 * wanted) ++level;
  const qv_surfaces::Surface one = qv_surfaces::icosphere(level);
  qv_surfaces::Surface out = one;
  const int base = static_cast<int>(out.xyz.size());
  for (const auto &p : one.xyz) out.xyz.push_back({p[0] + 0.61, p[1] + 0.037, p[2] + 0.021});
  for (const auto &t : one.triangles) out.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  return out;
}

// The surface's points and triangles into the cleaner's mesh.
void load(Stl_Bool &b, const qv_surfaces::Surface &s) {
  int n = 0;
  for (const auto &p : s.xyz) b.mesh->addNumberedPoint(++n, p.data());
  for (const auto &t : s.triangles) {
    const int ids[3] = {t[0] + 1, t[1] + 1, t[2] + 1};
    b.mesh->addNumberedTriangleInDomain(ids);
  }
}

double peak_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

void BM_CollisionSearch(benchmark::State &state) {
  const qv_surfaces::Surface s = crossing(state.range(0));
  Stl_Bool b(0.1, 10, 1e-4);
  load(b, s);
  cln_collision_counts counts;
  for (auto _ : state) {
    counts = cln_count_collisions(*b.mesh);
    benchmark::DoNotOptimize(counts.crossing);
  }
  const double triangles = static_cast<double>(s.triangles.size());
  state.counters["triangles/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(counts.candidates), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["crossing"] = static_cast<double>(counts.crossing);
}

// The three sweeps of one collision iteration (buildCollisionGrids), with
// planes about two triangle sizes apart.
void BM_CollisionSweeps(benchmark::State &state) {
  const qv_surfaces::Surface s = crossing(state.range(0));
  Stl_Bool b(0.1, 10, 1e-4);
  load(b, s);
  b.mesh->refreshAllNormals();
  b.overlapDistance = 1e-4;
  b.overlapCos = 0.966;
  const double triangles = static_cast<double>(s.triangles.size());
  const int steps = static_cast<int>(std::sqrt(triangles));
  double pairs = 0;
  for (auto _ : state) {
    b.buildCollisionGrids(steps, 0, 0, 1, 2, -1, 1);
    pairs = b.mesh->pPoolTriTest ? static_cast<double>(b.mesh->pPoolTriTest->liveCount) / 4 : 0;
  }
  state.counters["triangles/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pairs/s"] = benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pairs"] = pairs;
}

// The intersection tracer after one collision search: every line between
// the spheres left as cut points (cut points per second).
void BM_Intersection(benchmark::State &state) {
  const qv_surfaces::Surface s = crossing(state.range(0));
  Stl_Bool b(0.1, 10, 1e-4);
  load(b, s);
  b.mesh->linkDomains(0, 0, 1);
  b.mesh->refreshAllNormals();
  b.overlapDistance = 1e-4;
  b.overlapCos = 0.966;
  b.boolMinSize = 1e-5;
  const double triangles = static_cast<double>(s.triangles.size());
  b.mesh->rebuildPointGrid(1e-5);
  b.buildCollisionGrids(static_cast<int>(std::sqrt(triangles)), 0, 0, 1, 2, -1, 1);
  double cuts = 0;
  for (auto _ : state) {
    const auto before = static_cast<double>(b.mesh->pointIntersections.liveCount);
    b.Intersection(1, 10);
    cuts = static_cast<double>(b.mesh->pointIntersections.liveCount) - before;
  }
  state.counters["cut points/s"] = benchmark::Counter(cuts, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines"] = b.nbIntersections;
}

void BM_FixCrossing(benchmark::State &state) {
  const qv_surfaces::Surface s = crossing(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_message_callback(context, [](quorvane_message_t *, void *) { return 0; }, nullptr);
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, s);
    quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
    state.ResumeTiming();
    quorvane_cleaner_set_surface_mesh(session, input);
    const int status = quorvane_cleaner_fix(session);
    benchmark::DoNotOptimize(status);
    state.PauseTiming();
    quorvane_cleaner_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  const double triangles = static_cast<double>(s.triangles.size());
  state.counters["triangles/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak B/triangle"] = peak_bytes() / triangles;
}

}  // namespace

BENCHMARK(BM_CollisionSearch)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollisionSweeps)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intersection)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixCrossing)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
