// One pass of the generation loop on a 100 x 100 grid of square faces with
// a fan core: back-maps, edge discretisation, import, line maps, the
// per-face loop and vertex compaction.

#include <benchmark/benchmark.h>

#include "plexura/tests/fan_core.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "plexura/tests/process_models.h"

namespace {

constexpr int kGrid = 100;

void BM_GenerationPassGrid(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::build_grid(cad, kGrid);
  process_test::set_uv_ends(cad);
  long long vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    plexura_process *process = plexura_process_new(context);
    pxr_settings &s = *process->settings;
    s.physical_mode = kPxrModeGlobal;
    s.min_size = 0.01;
    s.max_size = 10;
    s.physical_size = 0.1;
    process->face_mesher_core = &fan_core::kFanCore;
    process->flags |= kPxrProcessFaceMesher;
    plexura_process_set_cad(process, cad, nullptr);
    pxr_process_import_cad(process->cad_state);
    state.ResumeTiming();
    benchmark::DoNotOptimize(pxr_generation_loop(process));
    state.PauseTiming();
    vertices = process->cad_state->vertex_used;
    plexura_process_delete(process);
    state.ResumeTiming();
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  quorvane_context_delete(context);
}
BENCHMARK(BM_GenerationPassGrid)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
