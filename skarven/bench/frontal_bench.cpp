// Step 5 on recovered icosphere kernels, and a whole run of the threads
// build on one subdomain through the C API: tetrahedra per second, and for
// the whole run the process's peak bytes per tetrahedron (the sizes run in
// increasing order, so the peak is the largest run's).

#include <benchmark/benchmark.h>

#include <cstdint>

#include <sys/resource.h>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/skarven.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_frontal.h"
#include "skarven/bench/skv_bench_sphere.h"
#include "testing/surface_io.h"

namespace {

void BM_VolumeStep(benchmark::State &state) {
  const qv_surfaces::Surface sphere = skv_bench::perturbed_sphere(static_cast<int>(state.range(0)));
  std::int64_t tetrahedra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    skv_kernel *kernel = skv_bench::recovered_sphere_kernel(context, sphere, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    skv_kernel_run_step(kernel, 6);
    state.PauseTiming();
    tetrahedra = 0;
    for (int t = 1; t <= kernel->nt; ++t) tetrahedra += skv_tetra_of(kernel, t)[0] != 0 && !kernel->tetra_flags[t - 1];
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  state.counters["tetrahedra"] = static_cast<double>(tetrahedra);
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra) * state.iterations(), benchmark::Counter::kIsRate);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak bytes/tetrahedron"] =
      tetrahedra > 0 ? static_cast<double>(usage.ru_maxrss) * 1024.0 / static_cast<double>(tetrahedra) : 0.0;
}
BENCHMARK(BM_VolumeStep)->DenseRange(3, 6)->Unit(benchmark::kMillisecond);

void BM_MeshOneSubdomain(benchmark::State &state) {
  const qv_surfaces::Surface sphere = skv_bench::perturbed_sphere(static_cast<int>(state.range(0)));
  int tetrahedra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
    quorvane_skarven_set_param(session, "verbose", "0");
    quorvane_skarven_set_param(session, "optimisation", "no");
    quorvane_skarven_set_input_mesh(session, input);
    state.ResumeTiming();
    quorvane_skarven_mesh(session);
    state.PauseTiming();
    quorvane_mesh_t *merged = nullptr;
    quorvane_skarven_get_mesh(session, &merged);
    tetrahedra = 0;
    if (merged) quorvane_mesh_get_tetrahedron_count(merged, &tetrahedra);
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  state.counters["tetrahedra"] = tetrahedra;
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra) * state.iterations(), benchmark::Counter::kIsRate);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak bytes/tetrahedron"] =
      tetrahedra > 0 ? static_cast<double>(usage.ru_maxrss) * 1024.0 / tetrahedra : 0.0;
}
// The run happens on a worker thread: rates are taken over wall time.
BENCHMARK(BM_MeshOneSubdomain)->DenseRange(3, 6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
