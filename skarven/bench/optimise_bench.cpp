// Step 6, the optimisation, at the light (1), standard (3) and strong (4)
// levels on filled icosphere kernels (outside dropped, as phase 2 hands
// them over): tetrahedra per second.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "quorvane/context.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/bench/skv_bench_sphere.h"
#include "testing/surface_io.h"

namespace {

// Times the optimisation alone: each iteration recovers and fills a new sphere kernel, removes the
// flagged tetrahedra and compacts the array with the clock stopped, then runs the step at the
// chosen level. The sphere is made once and shared by all iterations.
void BM_OptimisationStep(benchmark::State &state) {
  const qv_surfaces::Surface sphere = skv_bench::perturbed_sphere(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  std::int64_t tetrahedra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    skv_kernel *kernel = skv_bench::recovered_sphere_kernel(context, sphere, static_cast<int>(state.range(0)));
    skv_kernel_run_step(kernel, 6);
    skv_ensure_neighbours(kernel);
    skv_drop_flagged_tetrahedra(kernel);
    skv_compress_tetrahedra_now(kernel);
    kernel->optimisation_level = level;
    state.ResumeTiming();
    // The argument is one past the step named in the notes: 6 above fills the volume (step 5), 7
    // optimises (step 6).
    skv_kernel_run_step(kernel, 7);
    state.PauseTiming();
    tetrahedra = 0;
    // A first vertex of 0 marks an empty slot. The count is taken after the step, so the rate is
    // in tetrahedra produced.
    for (int t = 1; t <= kernel->nt; ++t) tetrahedra += skv_tetra_of(kernel, t)[0] != 0;
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  state.counters["tetrahedra"] = static_cast<double>(tetrahedra);
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OptimisationStep)
    ->ArgsProduct({{4, 5}, {1, 3, 4}})
    ->ArgNames({"sphere", "level"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
