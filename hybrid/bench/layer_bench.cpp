// One boundary layer grown inside an icosphere through the layer step,
// with 1 and 4 workers: prisms per second.

#include <benchmark/benchmark.h>

#include "common/plp/plp.h"
#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/layers/hyb_layer_build.h"
#include "hybrid/tests/hyb_layer_fixture.h"
#include "quorvane/context.h"

namespace {

double same_height(int, void *, double h) { return h; }

void BM_HybridOneLayer(benchmark::State &state) {
  const int levels = static_cast<int>(state.range(0)), workers = static_cast<int>(state.range(1));
  quorvane_context_t *ctx = quorvane_context_new();
  plp_context *pool = plp_init(workers);
  const hyb_layer_settings settings{0, 0, 2.0, pool, nullptr, nullptr, nullptr, 0};
  long prisms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto *sphere = new hyb_layer_fixture::InwardSphere(ctx, levels, 1, 0.002, 0.002);
    kmesh *k = sphere->k;
    kmesh_set_height_function(k, same_height, nullptr);
    k->layer_count = k->total_layers = 1;
    k->max_element_angle = 165.0;
    k->min_planarity = 0.6;
    k->moved_face_ref = -2;
    k->layer_vertex_base = k->vertex_count;
    k->current_layer = 1;
    hyb_front *front = hyb_front_new(k->triangle_count, 0, k->triangles, nullptr, k->vertex_count, k->vertices);
    const int tag = -2;
    state.ResumeTiming();
    if (hyb_layer_step(&settings, k, front, 1, &tag) != 0) state.SkipWithError("layer failed");
    state.PauseTiming();
    prisms += k->hexahedron_count;
    state.counters["triangles"] = k->triangle_count;
    hyb_front_free(front);
    delete sphere;
    state.ResumeTiming();
  }
  state.counters["prisms_per_s"] = benchmark::Counter(static_cast<double>(prisms), benchmark::Counter::kIsRate);
  plp_stop(pool);
  quorvane_context_delete(ctx);
}

// 20,480 and 81,920 triangles (levels 5 and 6); 327,680 at level 7.
BENCHMARK(BM_HybridOneLayer)->Args({5, 1})->Args({5, 4})->Args({6, 1})->Args({6, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();  // the workers do the work: rates by the clock

}  // namespace
