// Phase 3 filling the cube of the working frame (a 3 x 3 x 3 vertex grid,
// its hull the boundary input) to a uniform size of 1/n of its side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/stages/tet_phase3.h"

namespace {

using namespace qv::tetra;

// Builds the coarse grid and its hull tables once, then restores the mesh arrays and the record in
// the paused part of each iteration, so that only tetra4 is timed.
void BM_Phase3Cube(benchmark::State &state) {
  KernelRecord &r = tetra_kit::quiet_record_one();
  constexpr double side = 65535;
  constexpr kint cells = 31;
  // For an argument of 12 the target size is 65535 / 12 = 5461.25.
  const double h = side / static_cast<double>(state.range(0));
  const double a[3] = {0, 0, 0}, b[3] = {side, side, side};
  const tetra_kit::TestMesh grid = tetra_kit::box_grid(a, b, 3, 3, 3);
  const kint npfix = grid.np(), ne0 = grid.ne();
  // Capacities grow with the cube of the argument: 12 gives 8 * 1728 + 1000 = 14,824 points and
  // 103,768 elements.
  const kint npmax = 8 * static_cast<kint>(state.range(0) * state.range(0) * state.range(0)) + 1000,
             nemax = 7 * npmax;
  // The hull: faces without a neighbour, and their edges.
  std::vector<kint> ehead(2 * npfix + 2, 0), fhead(6 * npfix + 6, 0), eent, fent;
  for (kint e = 0; e < ne0; ++e)
    for (int j = 0; j < 4; ++j) {
      if (grid.neig[4 * e + j] != 0) continue;
      kint f[3], n = 0;
      for (int x = 0; x < 4; ++x)
        if (x != j) f[n++] = grid.elem[4 * e + x];
      const kint sum = f[0] + f[1] + f[2];
      // A face is filed under the sum of its vertices and stores only the smallest, the largest
      // and the old chain head. Face (2, 5, 9) goes to bucket 15 as 2 and 9, and the middle vertex
      // is 16 - 2 - 9 = 5. The old head must be stored before the next line replaces it.
      fent.insert(fent.end(), {std::min({f[0], f[1], f[2]}), std::max({f[0], f[1], f[2]}), fhead[sum - 1]});
      fhead[sum - 1] = static_cast<kint>(fent.size() / 3);
      for (int x = 0; x < 3; ++x) {
        const kint u = std::min(f[x], f[(x + 1) % 3]), w = std::max(f[x], f[(x + 1) % 3]);
        r.m_areski.IEX1 = u, r.m_areski.IEX2 = w, r.m_areski.NP2S2 = npfix;
        // The lookup takes its edge from the record fields just set; a nonzero result means that a
        // neighbouring hull face has already entered it. An empty table is not searched.
        if (!eent.empty() && tet_edge_hash_lookup_checked(1, eent.data(), ehead.data()) != 0) continue;
        // The smaller end is enough, as the bucket gives the sum: edge (3, 7) is stored as 3 in
        // bucket 9. Entries count from 1, so 0 ends a chain.
        eent.insert(eent.end(), {u, ehead[u + w - 1]});
        ehead[u + w - 1] = static_cast<kint>(eent.size() / 2);
      }
    }
  const kint na = static_cast<kint>(eent.size() / 2);
  std::vector<double> coor, size, cent(3 * nemax), rad(nemax), keys(nemax + 1);
  std::vector<kint> elem, neig, velem, mark(nemax + 1), idx(nemax + 1), ghead((cells + 1) * (cells + 1) * (cells + 1)),
      gnext(npmax), ephead(2 * npmax), ea(5 * npmax), eb(5 * npmax);
  kint tetrahedra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Assigning first cuts the arrays back to the grid's length, so the resize zeroes the spare
    // room again and nothing of the previous run remains.
    coor = grid.coor, elem = grid.elem, neig = grid.neig;
    coor.resize(3 * npmax), elem.resize(4 * nemax), neig.resize(4 * nemax);
    velem.assign(npmax, 0);
    size.assign(npmax, 0);
    // Only the grid's own 27 points, the centre one included, carry the target size; the spare
    // entries stay 0.
    std::fill_n(size.begin(), npfix, h);
    r.m_contr5.BOXES = 2048;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
    r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = cells;
    r.m_farski.NP3S3 = npfix;
    r.m_utvor7.PROPA = r.m_parameters.MAXPROPA = 1.05;
    r.m_qhxmem.MEMTET = 0;
    // The counts start again from the coarse grid in each iteration.
    kint ne = ne0, np = npfix, iterations = 0, proposed = 0;
    const kint zero = 0, signal = 1, nehead = static_cast<kint>(ehead.size()), nfhead = static_cast<kint>(fhead.size());
    double ratio = 0;
    state.ResumeTiming();
    tetra4(1, zero, eent.data(), ehead.data(), nehead, na, fent.data(), fhead.data(), nfhead, zero, velem.data(),
           npfix, zero, elem.data(), neig.data(), nemax, ne, coor.data(), size.data(), npmax, np, cent.data(),
           rad.data(), mark.data(), keys.data(), idx.data(), ghead.data(), gnext.data(), cells, ephead.data(),
           ea.data(), eb.data(), signal, 1.05, ratio, iterations, proposed);
    benchmark::DoNotOptimize(ne);
    tetrahedra = ne;
  }
  state.counters["tetrahedra"] = static_cast<double>(tetrahedra);
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Phase3Cube)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
