// A whole hybrid run through the exported functions: 3 prism layers inside
// inward spheres, the rest filled with tetrahedra. Counters: elements per
// second (by the clock: the layer workers and the tetra mesher share the
// work) and the peak of the bytes held through the allocation wrappers per
// element.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>

#include "quorvane/context.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"
#include "testing/alloc_meter.h"
#include "testing/surface_io.h"


namespace {

quorvane_status_t quiet(quorvane_message_t *, void *) { return 0; }

int count(quorvane_status_t (*get)(quorvane_mesh_t *, int *), quorvane_mesh_t *m) {
  int n = 0;
  get(m, &n);
  return n;
}

void BM_HybridComputeSphere(benchmark::State &state) {
  qv_surfaces::Surface sphere = qv_surfaces::icosphere(static_cast<int>(state.range(0)));
  for (auto &t : sphere.triangles) std::swap(t[1], t[2]);
  long long elements = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *ctx = quorvane_context_new();
    quorvane_context_set_message_callback(ctx, quiet, nullptr);
    quorvane_context_set_banner(ctx, 0);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(ctx, sphere);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(ctx);
    quorvane_hybrid_set_surface_mesh(s, in);
    quorvane_hybrid_set_param(s, "number_of_boundary_layers", "3");
    const long long base = qv_bench::bytes_held();
    qv_bench::reset_peak();
    state.ResumeTiming();
    const int status = quorvane_hybrid_compute_mesh(s);
    state.PauseTiming();
    quorvane_mesh_t *out = nullptr;
    if (status != 0 || quorvane_hybrid_get_mesh(s, &out) != 0) {
      state.SkipWithError("the run failed");
    } else {
      const int n = count(quorvane_mesh_get_tetrahedron_count, out) + count(quorvane_mesh_get_prism_count, out) +
                    count(quorvane_mesh_get_pyramid_count, out) + count(quorvane_mesh_get_hexahedron_count, out);
      elements += n;
      state.counters["elements"] = n;
      peak = std::max(peak, (qv_bench::peak_bytes() - base) / (n > 0 ? n : 1));
    }
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
    quorvane_context_delete(ctx);
    state.ResumeTiming();
  }
  state.counters["triangles"] = static_cast<double>(sphere.triangles.size());
  state.counters["elements_per_s"] = benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
  state.counters["peak_bytes_per_element"] = static_cast<double>(peak);
}

// 20,480 and 81,920 triangles (levels 5 and 6); level 7 has 327,680.
BENCHMARK(BM_HybridComputeSphere)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
