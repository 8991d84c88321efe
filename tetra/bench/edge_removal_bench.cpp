// Scoring the removal of an edge through six-element shells: the screen
// and the full evaluator over a batch of perturbed hexagonal shells.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/operators/tet_edge_removal.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"

namespace {

using namespace qv::tetra;

// Scores the same 1024 perturbed shells with a quick screen and with the full evaluator, so that
// their rates can be compared. Both loops take the coordinates from one table built on first use
// and derive the vertex numbers of a shell from its index. Sums of the scores and flags are kept
// alive so that the compiler can't drop the calls.
kint record() {
  tetra_kit::quiet_shell_record_one();
  return 1;
}

// Shells s = 0..n-1: A = 8s + 1, B = 8s + 2, the ring 8s + 3 .. 8s + 8.
constexpr int kShells = 1024;
const std::vector<double> &shells() {
  static const std::vector<double> coor = [] {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> jitter(-0.15, 0.15);
    std::vector<double> c;
    for (int s = 0; s < kShells; ++s) {
      // A lies near (0, 0, -1) and B near (0, 0, 1), so the edge AB runs up the middle of the
      // ring.
      c.insert(c.end(), {jitter(rng), jitter(rng), -1 + jitter(rng), jitter(rng), jitter(rng), 1 + jitter(rng)});
      for (int i = 0; i < 6; ++i) {
        // An angle strays from its multiple of 60 degrees by at most 9, so neighbours stay at
        // least 42 degrees apart and the ring keeps its order.
        const double r = 1 + jitter(rng), t = M_PI / 3 * (i + jitter(rng));
        c.insert(c.end(), {r * std::cos(t), r * std::sin(t), jitter(rng)});
      }
    }
    return c;
  }();
  return coor;
}

void BM_Shell6Screen(benchmark::State &state) {
  const kint k = record();
  const double *coor = shells().data();
  for (auto _ : state) {
    double sum = 0;
    for (kint s = 0; s < kShells; ++s) {
      // Shell 0 has the ring 3 to 8 and shell 1, with A = 9 and B = 10, the ring 11 to 16.
      const kint ring[6] = {8 * s + 3, 8 * s + 4, 8 * s + 5, 8 * s + 6, 8 * s + 7, 8 * s + 8};
      sum += tet_shell6_screen(k, coor, 8 * s + 1, 8 * s + 2, ring);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kShells);
}
BENCHMARK(BM_Shell6Screen);

void BM_EdgeRemoval6(benchmark::State &state) {
  const kint k = record();
  const double *coor = shells().data();
  // Two zero entries for each of the 8192 vertices, and one more.
  static const std::vector<kint> ehead(16 * kShells + 1, 0);
  for (auto _ : state) {
    kint taken = 0;
    for (kint s = 0; s < kShells; ++s) {
      const kint ring[6] = {8 * s + 3, 8 * s + 4, 8 * s + 5, 8 * s + 6, 8 * s + 7, 8 * s + 8};
      kint config = 0, flag = 0;
      tet_eval_edge_removal_6(k, nullptr, ehead.data(), 0, nullptr, coor, ring, 8 * s + 1, 8 * s + 2, 1.0, config, flag);
      taken += flag;
    }
    benchmark::DoNotOptimize(taken);
  }
  state.SetItemsProcessed(state.iterations() * kShells);
}
BENCHMARK(BM_EdgeRemoval6);

}  // namespace
