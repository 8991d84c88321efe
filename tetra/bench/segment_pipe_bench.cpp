// Following segments through the core's million-element box grid: the pipe
// start and every step to the far end, per segment.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/recovery/tet_segment_pipe.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Each iteration takes the next of 256 prepared vertex pairs, lets tet_pipe_start find the first
// two elements, then advances with tet_pipe_step until the pipe stops.
void BM_SegmentPipe(benchmark::State &state) {
  tetra_kit::quiet_shell_record_one().m_change.GAMMA = 0.01;
  const kint k = 1;
  const TestMesh &m = tetra_kit::million_element_grid();
  std::vector<kint> mark(m.ne() + 1, 0);
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<kint> vertex(1, m.np());
  std::vector<kint> ends(2 * 256);
  for (kint &v : ends) v = vertex(rng);
  kint stamp = 0, list[512], n = 0, pair[2], steps = 0;
  kstatus state_word;
  std::size_t i = 0;
  for (auto _ : state) {
    const kint seg[2] = {ends[2 * i], ends[2 * i + 1]};
    i = (i + 1) % 256;
    tet_pipe_start(k, m.elem.data(), m.neig.data(), m.coor.data(), seg, list, n, 512, m.velem.data(), state_word,
                   pair, mark.data(), stamp);
    // Stepping needs a pair of elements to start from. Any other count ends the iteration here,
    // yet its start call is still timed and it still weighs in the average.
    if (n != 2) continue;
    kint triple[3] = {list[0], list[1], 0};
    for (int s = 0; s < 4096; ++s) {
      char kind = 'R';
      kint index = 0;
      tet_pipe_step(k, m.elem.data(), m.neig.data(), m.coor.data(), 0, seg, triple, kind, index);
      // Only kind 'F' with a positive third element goes on; the step that ends the walk is not
      // counted.
      if (kind != 'F' || triple[2] <= 0) break;
      // The window slides by one element: {7, 9, 12} becomes 9, 12, and the next step fills the
      // third slot.
      triple[0] = triple[1], triple[1] = triple[2];
      ++steps;
    }
    benchmark::DoNotOptimize(triple);
  }
  state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SegmentPipe);

}  // namespace
