// Point location by the checked walk over the core's million-element box
// grid, and modcoq removing the edges of six-element shells.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/mesh/tet_walks.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

kint record() {
  tetra_kit::quiet_shell_record_one();
  return 1;
}

// Each iteration locates one of 256 prepared points, starting from the element where the previous
// walk ended, so the time depends on the order of the points as well as on the mesh.
void BM_CheckedWalk(benchmark::State &state) {
  const kint k = record();
  const TestMesh &m = tetra_kit::million_element_grid();
  std::vector<kint> mark(m.ne() + 1, 0);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> coordinate(1, 65534);
  std::vector<double> points(3 * 256);
  for (double &x : points) x = coordinate(rng);
  KernelRecord &r = tet_sd_record(k);
  kint stamp = 0, current = 1, located = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    // The query point reaches the walk through the record, not as an argument, so it must be
    // written before the call.
    r.m_sittes.P1 = points[3 * i], r.m_sittes.P2 = points[3 * i + 1], r.m_sittes.P3 = points[3 * i + 2];
    i = (i + 1) % 256;
    // A new stamp makes the marks of earlier walks stale without clearing the array. Entry 0,
    // which belongs to no element since they count from 1, is given the current stamp too.
    mark[0] = ++stamp;
    kint status = 0;
    // From where the last walk ended, as an insertion sequence walks.
    const kint start = current;
    tet_walk_locate_point_checked(k, m.coor.data(), m.ne(), m.elem.data(), m.neig.data(), start, current, status,
                                  mark.data(), stamp);
    located += status == 0;
    // After a failed walk the next one starts from element 1 instead of wherever this one stopped.
    if (status != 0) current = 1;
  }
  state.counters["located"] = static_cast<double>(located);
}
BENCHMARK(BM_CheckedWalk);

// Shells s = 0..n-1 of wrapped hexagons with jittered rings, one mesh.
constexpr int kShells = 256;
// The three lists run in parallel, one entry per shell: its first element and the two ends of the
// edge to remove.
struct Batch {
  TestMesh mesh;
  std::vector<kint> first_element, a, b;
};
// Built on the first call and kept, so repeated calls of the benchmark share the construction
// cost.
const Batch &batch() {
  static const Batch bt = [] {
    Batch t;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> jitter(-0.1, 0.1);
    for (int s = 0; s < kShells; ++s) {
      std::vector<std::array<double, 2>> ring(6);
      for (int i = 0; i < 6; ++i) {
        // Radii stay within 0.9 to 1.1 and angles shift by at most 6 degrees, so neighbouring ring
        // points are at least 48 degrees apart and keep their order.
        const double r = 1 + jitter(rng), a = M_PI / 3 * (i + jitter(rng));
        ring[i] = {r * std::cos(a), r * std::sin(a)};
      }
      const TestMesh one = tetra_kit::wrapped_shell(ring, 1.4 + jitter(rng));
      // Both offsets must be read before this shell is appended. With vo = 20, its vertex 2
      // becomes vertex 22 of the batch.
      const kint vo = t.mesh.np(), eo = t.mesh.ne();
      for (std::size_t v = 0; v < one.coor.size(); v += 3)
        t.mesh.add_vertex(one.coor[v] + 10 * s, one.coor[v + 1], one.coor[v + 2]);
      for (std::size_t e = 0; e < one.elem.size(); e += 4)
        t.mesh.add_element(one.elem[e] + vo, one.elem[e + 1] + vo, one.elem[e + 2] + vo, one.elem[e + 3] + vo);
      t.first_element.push_back(eo + 1);
      t.a.push_back(vo + 1), t.b.push_back(vo + 2);
    }
    // Linking comes before the arrays grow, so the zero-filled spare elements take no part in it.
    tetra_kit::link_mesh(t.mesh);
    // Room for two more elements per shell.
    t.mesh.elem.resize(t.mesh.elem.size() + 8 * kShells, 0);
    t.mesh.neig.resize(t.mesh.neig.size() + 8 * kShells, 0);
    return t;
  }();
  return bt;
}

void BM_Modcoq6(benchmark::State &state) {
  const kint k = record();
  const Batch &bt = batch();
  // The batch's ne() includes the spare room, 2 * 256 = 512 elements, which is subtracted to get
  // the live count. A six-element shell becomes 2 * (6 - 2) = 8 elements when its edge goes, hence
  // two spare ones each.
  const kint ne0 = bt.mesh.ne() - 2 * kShells, capacity = bt.mesh.ne();
  TestMesh m = bt.mesh;
  kint changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Removal rewrites the connectivity, so it is restored with the clock stopped; the coordinates
    // are left as they are.
    m.elem = bt.mesh.elem, m.neig = bt.mesh.neig, m.velem = bt.mesh.velem;
    state.ResumeTiming();
    kint ne = ne0;
    for (int s = 0; s < kShells; ++s) {
      kint l[6];
      // The six elements around the edge are numbered consecutively from the shell's first one.
      for (int i = 0; i < 6; ++i) l[i] = bt.first_element[s] + i;
      const kint edge[2] = {bt.a[s], bt.b[s]}, target[2] = {0, 0};
      kstatus status;
      modcoq(k, nullptr, nullptr, 0, nullptr, m.elem.data(), m.neig.data(), capacity, ne, m.coor.data(),
             m.velem.data(), nullptr, edge, target, l, 6, 1.0, status);
      changed += status == kAvance;
    }
    benchmark::DoNotOptimize(ne);
  }
  state.SetItemsProcessed(state.iterations() * kShells);
  state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_Modcoq6);

}  // namespace
