// The boundary-layer generation (candidates, straightening, columns and
// stacks, the topology rebuilt, the quality check) on an icosphere meshed
// at levels 6-7 (about 10^5 hexahedra before the layers), one layer
// surface with 4 and 10 layers: hexahedra of the result per second of the
// generation alone, through the exported entry points.

#include <benchmark/benchmark.h>

#include <string>

#include "hexa/src/hexa_session.h"
#include "quorvane/hexa.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace {

// Arguments: layers, threads (0: all).
void BM_BoundaryLayersGeneration(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(5);
  double hexahedra = 0, seconds = 0;
  for (auto _ : state) {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_hexa_session_t *session = quorvane_hexa_session_new(context);
    quorvane_hexa_set_surface_mesh(session, input);
    quorvane_hexa_set_param(session, "verbose", "0");
    quorvane_hexa_set_param(session, "min_level", "6");
    quorvane_hexa_set_param(session, "max_level", "7");
    quorvane_hexa_set_param(session, "max_number_of_threads", std::to_string(state.range(1)).c_str());
    int surface = 0;  // the sphere's one reference
    quorvane_mesh_get_triangle_tag(input, 1, &surface);
    // First height small enough that blending layers make up the rest.
    quorvane_hexa_set_boundary_layers_parameters(session, &surface, 1, 0, static_cast<int>(state.range(0)), 1e-4, 1.2);
    if (quorvane_hexa_compute_mesh(session) != 0) state.SkipWithError("compute failed");
    if (session->result) hexahedra = session->result->hexahedron_count;
    seconds = session->kernel->time_boundary_layers;
    state.SetIterationTime(seconds);
    quorvane_hexa_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
  state.counters["hexahedra"] = hexahedra;
  state.counters["hexa/s"] = seconds > 0 ? hexahedra / seconds : 0;
}
BENCHMARK(BM_BoundaryLayersGeneration)
    ->Args({4, 1})
    ->Args({10, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
