// The innermost kernel measures over the core's structured grid of a box,
// about a million elements: orientation value, shape measure and the
// circumspheres of every element.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"

namespace {

using namespace qv::tetra;

// The four benchmarks below read this one mesh through a const reference, so its arrays must stay
// unchanged between them for their times to be comparable.
const tetra_kit::TestMesh &grid() { return tetra_kit::million_element_grid(); }

// A record for EPSVOL, the only field these routines read.
kint record() {
  // The tolerance is written before the record number 1 is handed out, so a benchmark calls this
  // ahead of its timed loop and passes the number on as the first kernel argument.
  tetra_kit::quiet_record_one().m_volbd.EPSVOL = 1e-6;
  return 1;
}

void BM_Orientation(benchmark::State &state) {
  const auto &m = grid();
  const kint k = record(), ne = m.ne();
  for (auto _ : state) {
    double sum = 0;
    for (kint e = 0; e < ne; ++e) sum += tet_element_volume_sorted(k, m.elem.data() + 4 * e, m.coor.data());
    benchmark::DoNotOptimize(sum);
  }
  // One item is one element, so items per second read as elements per second.
  state.SetItemsProcessed(state.iterations() * ne);
}
BENCHMARK(BM_Orientation)->Unit(benchmark::kMillisecond);

void BM_ShapeQuality(benchmark::State &state) {
  const auto &m = grid();
  const kint k = record(), ne = m.ne();
  for (auto _ : state) {
    double worst = 0;
    for (kint e = 0; e < ne; ++e) {
      const double q = tet_element_shape_quality(k, m.elem.data() + 4 * e, m.coor.data());
      // Keeps the largest value met, from 0 upwards; a NaN compares false and leaves worst as it
      // was.
      worst = q > worst ? q : worst;
    }
    benchmark::DoNotOptimize(worst);
  }
  state.SetItemsProcessed(state.iterations() * ne);
}
BENCHMARK(BM_ShapeQuality)->Unit(benchmark::kMillisecond);

void BM_AllCircumspheres(benchmark::State &state) {
  const auto &m = grid();
  const kint k = record(), ne = m.ne();
  // Three centre coordinates and one radius per element, allocated outside the timed loop. The
  // cast comes before the product so that it is computed in size_t.
  std::vector<double> cent(3 * static_cast<std::size_t>(ne)), rad(static_cast<std::size_t>(ne));
  for (auto _ : state) {
    tet_all_circumspheres(k, m.elem.data(), nullptr, ne, nullptr, m.coor.data(), cent.data(), rad.data());
    benchmark::DoNotOptimize(rad.data());
  }
  state.SetItemsProcessed(state.iterations() * ne);
}
BENCHMARK(BM_AllCircumspheres)->Unit(benchmark::kMillisecond);

void BM_ListedCircumspheres(benchmark::State &state) {
  const auto &m = grid();
  const kint k = record(), ne = m.ne();
  std::vector<double> cent(3 * static_cast<std::size_t>(ne)), rad(static_cast<std::size_t>(ne));
  std::vector<kint> list(static_cast<std::size_t>(ne));
  // The list names each element once, in order and numbered from 1: entry 0 holds 1, entry ne - 1
  // holds ne.
  for (kint e = 0; e < ne; ++e) list[static_cast<std::size_t>(e)] = e + 1;
  for (auto _ : state) {
    tet_list_circumspheres(k, 1, ne, list.data(), m.coor.data(), m.elem.data(), cent.data(), rad.data());
    benchmark::DoNotOptimize(rad.data());
  }
  state.SetItemsProcessed(state.iterations() * ne);
}
BENCHMARK(BM_ListedCircumspheres)->Unit(benchmark::kMillisecond);

}  // namespace
