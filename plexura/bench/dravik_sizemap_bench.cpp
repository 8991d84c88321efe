// A transferred edge size map evaluated as the surface mesher does: every
// output edge stands for three input edges, each asked at the same t.

#include <benchmark/benchmark.h>

#include "plexura/dravik/src/drv_output.h"

namespace {

constexpr int kEdges = 4096;

int input_size(int id, double t, double *size, void *) {
  *size = 0.01 * (id % 7 + 1) + t;
  return 0;
}

void BM_DravikSizemapEdgeEval(benchmark::State &state) {
  drv_id_mapping mapping{reinterpret_cast<quorvane_sizemap_fn>(input_size), nullptr,
                         drv_intmultimap_new(kEdges / 3, kEdges / 3, kEdges / 3, 1)};
  for (int e = 1; e <= kEdges; ++e)
    for (int k = 0; k < 3; ++k) drv_intmultimap_insert(mapping.map, e, 3 * e + k);
  double sum = 0.0;
  int id = 0;
  for (auto _ : state) {
    double size = 0.0;
    drv_sizemap_edge_size_eval(id + 1, 0.5, &size, &mapping);
    sum += size;
    id = (id + 1) % kEdges;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  drv_intmultimap_free(mapping.map);
}

BENCHMARK(BM_DravikSizemapEdgeEval);

}  // namespace
