// The preparation every run starts with (rebuildMeshLinked) and a whole fix
// through the C interface, on icosphere soups of 10^4 to 10^6 triangles:
// triangles per second and peak bytes per triangle of the process.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "cleaner/kernel/clean/stl_bool.h"
#include "quorvane/cleaner.h"
#include "surface_io.h"

namespace {

// The icosphere level whose triangle count is nearest the wanted one.
qv_surfaces::Surface soup(long wanted) {
  int level = 0;
  while (20L * (1L << (2 * (level + 1))) <= wanted) ++level;
  const qv_surfaces::Surface s = qv_surfaces::icosphere(level);
  qv_surfaces::Surface out;
  for (const auto &t : s.triangles) {
    const int base = static_cast<int>(out.xyz.size());
    for (int k = 0; k < 3; ++k) out.xyz.push_back(s.xyz[static_cast<std::size_t>(t[k])]);
    out.triangles.push_back({base, base + 1, base + 2});
  }
  return out;
}

double peak_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

void BM_RebuildMeshLinked(benchmark::State &state) {
  const qv_surfaces::Surface s = soup(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Stl_Bool b(0.1, 10, 1e-4);
    int n = 0;
    for (const auto &t : s.triangles) {
      int ids[3];
      for (int k = 0; k < 3; ++k) {
        ids[k] = ++n;
        b.mesh->addNumberedPoint(n, s.xyz[static_cast<std::size_t>(t[k])].data());
      }
      b.mesh->addNumberedTriangleInDomain(ids);
    }
    state.ResumeTiming();
    b.rebuildMeshLinked(true, false, true);
    benchmark::DoNotOptimize(b.mesh->triangleCount);
  }
  const double triangles = static_cast<double>(s.triangles.size());
  state.counters["triangles/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak B/triangle"] = peak_bytes() / triangles;
}

void BM_Fix(benchmark::State &state) {
  const qv_surfaces::Surface s = soup(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_message_callback(context, [](quorvane_message_t *, void *) { return 0; }, nullptr);
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, s);
    quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
    quorvane_cleaner_set_param(session, "fine_tuning_command", "DEFAUT_INTER OFF");
    state.ResumeTiming();
    quorvane_cleaner_set_surface_mesh(session, input);
    const int status = quorvane_cleaner_fix(session);
    benchmark::DoNotOptimize(status);
    state.PauseTiming();
    quorvane_cleaner_session_delete(session);
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  const double triangles = static_cast<double>(s.triangles.size());
  state.counters["triangles/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak B/triangle"] = peak_bytes() / triangles;
}

}  // namespace

BENCHMARK(BM_RebuildMeshLinked)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Fix)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
