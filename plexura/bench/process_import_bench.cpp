// The current pipeline's CAD import of a 100 x 100 grid of planar faces
// (10,000 faces, 20,200 edges, 10,201 vertices): records, edge-use table,
// curve table with co-orientations and vertex numbering.

#include <benchmark/benchmark.h>

#include "plexura/tests/process_models.h"
#include "plexura/kernel/pipeline/pxr_process.h"

namespace {

void BM_ImportGrid(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::build_grid(cad, n);
  for (auto _ : state) {
    plexura_process *process = plexura_process_new(context);
    plexura_process_set_cad(process, cad, nullptr);
    if (pxr_process_import_cad(process->cad_state) != 0) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(process->cad_state->vertex_count);
    plexura_process_delete(process);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
  quorvane_context_delete(context);
}

BENCHMARK(BM_ImportGrid)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
