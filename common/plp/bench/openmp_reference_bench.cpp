// The same two loops with OpenMP, only as a reference figure for the
// parallel-loop benchmark; nothing of the libraries uses OpenMP.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

namespace {

void BM_OpenMPEmptyLoop(benchmark::State &state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < 8; ++i) benchmark::ClobberMemory();
  }
}

void BM_OpenMPSmallLoop(benchmark::State &state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> v(1001, 1.0);
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 1; i <= 1000; ++i) v[i] = v[i] * 1.0000001 + 0.5;
    benchmark::DoNotOptimize(v.data());
  }
}

BENCHMARK(BM_OpenMPEmptyLoop)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_OpenMPSmallLoop)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
