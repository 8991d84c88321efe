// Cost of one parallel loop: an empty launch and a small one (1,000
// elements of light work) on 1, 2, 4 and 8 workers.

#include <benchmark/benchmark.h>

#include <vector>

#include "common/plp/plp.h"

namespace {

struct Small {
  // Items count from 1, so 1,000 of them need 1,001 elements; element 0 stays unused.
  std::vector<double> values = std::vector<double>(1001, 1.0);
};

void empty_body(int, int, int, void *) {}

// Both ends are inclusive. Workers get disjoint ranges, so they update the shared vector without a
// lock.
void small_body(int first, int last, int, void *user) {
  auto &v = static_cast<Small *>(user)->values;
  for (int i = first; i <= last; ++i) v[i] = v[i] * 1.0000001 + 0.5;
}

void run(benchmark::State &state, int items, plp_callback body, int column) {
  plp_context *c = plp_init(static_cast<int>(state.range(0)));
  const int type = plp_new_type(c, items);
  // A nonzero column type selects the dependency launch. With no table begun, workers take batches
  // of blocks from an atomic counter.
  const int other = column ? plp_new_type(c, 1) : 0;
  Small data;
  for (auto _ : state) benchmark::DoNotOptimize(plp_launch(c, type, other, body, &data));
  plp_stop(c);
}

// Eight items give each of up to 8 workers a chunk.
void BM_EmptyStaticLaunch(benchmark::State &state) { run(state, 8, empty_body, 0); }
void BM_SmallStaticLaunch(benchmark::State &state) { run(state, 1000, small_body, 0); }
void BM_SmallDependencyLaunch(benchmark::State &state) { run(state, 1000, small_body, 1); }

BENCHMARK(BM_EmptyStaticLaunch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_SmallStaticLaunch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_SmallDependencyLaunch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
