// The copy of a meshed half cylinder onto its periodic image: the link,
// the fitted map, the element copy and the layered Broyden placement of
// every interior point.

#include <benchmark/benchmark.h>

#include "plexura/kernel/generation/pxr_generation.h"
#include "plexura/tests/process_models.h"

namespace {

void BM_PeriodicFaceCopy(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::build_cylinder_halves(cad);
  process_test::set_uv_ends(cad);
  plexura_process *process = plexura_process_new(context);
  pxr_settings &s = *process->settings;
  s.physical_mode = kPxrModeGlobal;
  s.min_size = 0.001;
  s.max_size = 10;
  s.physical_size = 1.0 / state.range(0);
  process->flags |= kPxrProcessFaceMesher;
  plexura_process_set_cad(process, cad, nullptr);
  pxr_process_cad &cs = *process->cad_state;
  // A first run meshes the master and copies it once.
  if (pxr_process_import_cad(&cs) != 0 || pxr_periodicity_build(&cs) != 0 || pxr_generation_loop(process) != 0) {
    state.SkipWithError("the master could not be meshed");
  } else {
    const int vertices = cs.vertex_used;
    for (auto _ : state) {
      state.PauseTiming();
      cs.vertex_used = vertices;
      pxr_face_gather_boundary(&cs.faces[1]);
      state.ResumeTiming();
      benchmark::DoNotOptimize(pxr_periodic_face_mesh(&cs.faces[1], &cs.faces[0]));
    }
    state.counters["points"] = cs.faces[1].uvmesh->point_count;
  }
  plexura_process_delete(process);
  quorvane_context_delete(context);
}
BENCHMARK(BM_PeriodicFaceCopy)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
