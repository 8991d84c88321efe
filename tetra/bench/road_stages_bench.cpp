// The default road (quorvane_tetra_compute_mesh, the mesh then taken) stage
// by stage on a sphere and a torus of about 1 M tetrahedra and on a globe
// whose points all lie on one sphere (co-spherical ties), one thread: one
// benchmark per stage whose time is the wall time the session kept for that
// stage, so that a regression in one stage shows on its own line. The road
// runs kRuns times per surface and thread count and each stage reports its
// median (on a shared machine one run's stage moves by tens of percent); every
// stage benchmark of that surface reads the same runs. The runs must give the
// same mesh: a count that differs between runs is reported as an error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/src/stage_driver.h"
#include "testing/surface_io.h"
#include "tetra/src/tetra_session.h"

namespace {

using qv_surfaces::Surface;

struct RoadRun {
  bool done = false;
  int status = -1;
  int tetrahedra = 0;
  double total = 0;
  double seconds[12] = {};
  bool same_mesh = true;  // every run gave the first run's count
};

// Odd, so that the median is one run's figure.
constexpr int kRuns = 3;

int quiet(quorvane_message_t *, void *) { return 0; }

// One run of the road: its status, tetrahedra, whole time and stage times.
RoadRun run_once(const Surface &s, int threads) {
  RoadRun run;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, quiet, nullptr);
  quorvane_mesh_t *surface_in = qv_surfaces::surface_in_memory(context, s);
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  quorvane_tetra_set_surface_mesh(session, surface_in);
  quorvane_tetra_set_param(session, "verbose", "0");
  // One thread is the default road (the parameter unset, as compare-peers.sh
  // runs it); a count above one adds the threaded optimiser.
  if (threads > 1) quorvane_tetra_set_param(session, "max_number_of_threads", std::to_string(threads).c_str());
  const double start = tet_wall_clock();
  run.status = quorvane_tetra_compute_mesh(session);
  quorvane_mesh_t *volume = nullptr;
  if ((run.status == 0 || run.status == 1) && quorvane_tetra_get_mesh(session, &volume) == 0 && volume) {
    run.total = tet_wall_clock() - start;
    quorvane_mesh_get_tetrahedron_count(volume, &run.tetrahedra);
    quorvane_tetra_regain_mesh(session, volume);
  }
  for (int i = 0; i < 12; ++i) run.seconds[i] = session->stage_seconds[i];
  quorvane_tetra_session_delete(session);
  quorvane_mesh_delete(surface_in);
  quorvane_context_delete(context);
  return run;
}

double median(double (&x)[kRuns]) {
  std::sort(x, x + kRuns);
  return x[kRuns / 2];
}

// Surface 0: an icosphere refined 6 times (about 1.27 M tetrahedra, every
// input point on one sphere); 1: a torus of 256 x 128 quadrangles (about
// 930 k); 2: a globe of 87 x 70 rings (6,092 points on the unit sphere,
// about 118 k tetrahedra), where the boundary insertion meets co-spherical
// ties. Threads: 1 (the default road) or 8 through max_number_of_threads.
const RoadRun &road_run(int surface, int threads) {
  static RoadRun runs[3][2];
  RoadRun &run = runs[surface][threads > 1];
  if (run.done) return run;
  const Surface s = surface == 0   ? qv_surfaces::icosphere(6)
                    : surface == 1 ? qv_surfaces::torus(256, 128)
                                   : qv_surfaces::globe(87, 71);
  double total[kRuns], seconds[12][kRuns];
  for (int r = 0; r < kRuns; ++r) {
    const RoadRun one = run_once(s, threads);
    if (r == 0) {
      run = one;
    } else if (one.status != run.status || one.tetrahedra != run.tetrahedra) {
      run.same_mesh = false;
    }
    total[r] = one.total;
    for (int i = 0; i < 12; ++i) seconds[i][r] = one.seconds[i];
  }
  run.total = median(total);
  for (int i = 0; i < 12; ++i) run.seconds[i] = median(seconds[i]);
  run.done = true;
  return run;
}

// range(0): the surface; range(1): the stage (kStageBoundaryVertices to
// kStageDone, the output), or 0 for the whole road; range(2): threads.
void BM_TetraRoadStage(benchmark::State &state) {
  const auto stage = static_cast<std::uint32_t>(state.range(1));
  const RoadRun &run = road_run(static_cast<int>(state.range(0)), static_cast<int>(state.range(2)));
  for (auto _ : state) state.SetIterationTime(stage == 0 ? run.total : run.seconds[stage]);
  if (run.tetrahedra == 0) state.SkipWithError(("the surface was not meshed, status " + std::to_string(run.status)).c_str());
  if (!run.same_mesh) state.SkipWithError("the runs of one surface gave different meshes");
  state.counters["tetrahedra"] = run.tetrahedra;
  // The stage's cost per element, comparable between the surfaces.
  const double seconds = stage == 0 ? run.total : run.seconds[stage];
  if (run.tetrahedra > 0) state.counters["us_per_tet"] = 1e6 * seconds / run.tetrahedra;
}

void stage_arguments(benchmark::internal::Benchmark *b) {
  b->ArgNames({"sphere6|torus256|globe87", "stage", "threads"});
  for (int threads : {1, 8})
    for (int surface : {0, 1, 2})
      for (int stage : {0, 3, 4, 5, 6, 10, 11})
        if (surface < 2 || threads == 1) b->Args({surface, stage, threads});
}
BENCHMARK(BM_TetraRoadStage)
    ->Apply(stage_arguments)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
