// Tracked memory: pool objects taken and given back, and tracked blocks
// released from the head of their list or from deep inside it.

#include <benchmark/benchmark.h>

#include <vector>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"

namespace {

struct Kernel {
  hex_kernel *k = hex_kernel_alloc();
  ~Kernel() {
    hex_kernel_release(k);
    hex_kernel_delete(k);
  }
};

void BM_PoolGetPut(benchmark::State &state) {
  Kernel kernel;
  hex_kernel *k = kernel.k;
  const int batch = static_cast<int>(state.range(0));
  std::vector<void *> objects(batch);
  hex_guard_run(k, [&] {
    for (auto _ : state) {
      for (int i = 0; i < batch; ++i) objects[i] = hex_pool_get(k, 1, 64);
      for (int i = batch - 1; i >= 0; --i) hex_pool_put(k, objects[i], 1, 64);
    }
  });
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PoolGetPut)->Arg(1000)->Arg(100000);

// Allocates `blocks` blocks, then releases them newest first (each found at
// the head of list 0) or oldest first (each found at the far end).
void BM_AllocFree(benchmark::State &state) {
  Kernel kernel;
  hex_kernel *k = kernel.k;
  const int blocks = static_cast<int>(state.range(0));
  const bool deep = state.range(1) != 0;
  std::vector<void *> taken(blocks);
  hex_guard_run(k, [&] {
    for (auto _ : state) {
      for (int i = 0; i < blocks; ++i) taken[i] = hex_alloc(k, 256, 0);
      if (deep)
        for (int i = 0; i < blocks; ++i) hex_free(k, taken[i]);
      else
        for (int i = blocks - 1; i >= 0; --i) hex_free(k, taken[i]);
    }
  });
  state.SetItemsProcessed(state.iterations() * blocks);
  state.SetLabel(deep ? "oldest first" : "newest first");
}
BENCHMARK(BM_AllocFree)->Args({100, 0})->Args({100, 1})->Args({2000, 0})->Args({2000, 1});

}  // namespace
