// A whole run of the threads build on eight subdomains cut by recursive
// bisection, an icosphere of 327,680 triangles, at 1, 2, 4 and 8 threads:
// tetrahedra per wall second and the speed-up over the one-thread run
// (which runs first). The decomposition does not depend on the threads, so
// every run makes the same mesh.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/skarven.h"
#include "testing/surface_io.h"

namespace {

double one_thread_seconds = 0;

void BM_MeshEightSubdomains(benchmark::State &state) {
  qv_surfaces::Surface sphere;
  if (!qv_surfaces::generate_surface("sphere-7", sphere)) {
    state.SkipWithError("no sphere");
    return;
  }
  const std::string threads = std::to_string(state.range(0));
  int tetrahedra = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
    quorvane_skarven_set_param(session, "verbose", "0");
    quorvane_skarven_set_param(session, "number_of_subdomains", "8");
    quorvane_skarven_set_param(session, "max_number_of_threads", threads.c_str());
    quorvane_skarven_set_input_mesh(session, input);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int status = quorvane_skarven_mesh(session);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    quorvane_mesh_t *merged = nullptr;
    quorvane_skarven_get_mesh(session, &merged);
    tetrahedra = 0;
    if (merged) quorvane_mesh_get_tetrahedron_count(merged, &tetrahedra);
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
    if (status != 0) state.SkipWithError("the run failed");
    state.ResumeTiming();
  }
  seconds /= static_cast<double>(state.iterations());
  if (state.range(0) == 1) one_thread_seconds = seconds;
  state.counters["tetrahedra"] = tetrahedra;
  if (one_thread_seconds > 0 && seconds > 0) state.counters["speed-up"] = one_thread_seconds / seconds;
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra) * state.iterations(), benchmark::Counter::kIsRate);
}
// The run happens on worker threads: rates are taken over wall time.
BENCHMARK(BM_MeshEightSubdomains)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
