// The whole body-fitting road through the exported entry points on an
// icosphere, one thread and all of them: hexahedra per second and tracked
// peak bytes per hexahedron, from about 3 10^3 (levels 4-6) to 1.2 10^6
// hexahedra (levels 7-8).

#include <benchmark/benchmark.h>

#include <string>

#include "hexa/src/hexa_session.h"
#include "quorvane/hexa.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace {

// Arguments: minimum level, maximum level, threads (0: all).
void BM_HexaComputeSphere(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(5);
  double hexahedra = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_hexa_session_t *session = quorvane_hexa_session_new(context);
    quorvane_hexa_set_surface_mesh(session, input);
    quorvane_hexa_set_param(session, "verbose", "0");
    quorvane_hexa_set_param(session, "min_level", std::to_string(state.range(0)).c_str());
    quorvane_hexa_set_param(session, "max_level", std::to_string(state.range(1)).c_str());
    quorvane_hexa_set_param(session, "max_number_of_threads", std::to_string(state.range(2)).c_str());
    state.ResumeTiming();
    if (quorvane_hexa_compute_mesh(session) != 0) state.SkipWithError("compute failed");
    state.PauseTiming();
    if (session->result) hexahedra = session->result->hexahedron_count;
    peak = static_cast<double>(session->kernel->bytes_peak);
    quorvane_hexa_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  state.counters["hexahedra"] = hexahedra;
  state.counters["hexa/s"] = benchmark::Counter(hexahedra, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_bytes/hexa"] = hexahedra > 0 ? peak / hexahedra : 0;
}
BENCHMARK(BM_HexaComputeSphere)
    ->Args({4, 6, 1})
    ->Args({4, 6, 0})
    ->Args({5, 7, 1})
    ->Args({5, 7, 0})
    ->Args({6, 8, 1})
    ->Args({6, 8, 0})
    ->Args({7, 8, 1})
    ->Args({7, 8, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

