// Delaunay insertion of random points into the five-element box of the
// working frame, in a spatial (Morton) order, each walk starting from the
// last element created: points per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_insert.h"

namespace {

using namespace qv::tetra;

// Builds a Delaunay mesh by inserting sorted random points one at a time into a box of five
// elements, and counts how many go in. This key interleaves 21 bits of each coordinate, in steps
// of 1/32, with x highest, so sorting by it keeps near points close in the order. Coordinates must
// not be negative and must stay below 65536, or the 21 bits overflow.
std::uint64_t morton(const double *x) {
  std::uint64_t key = 0;
  for (int bit = 20; bit >= 0; --bit)
    for (int a = 0; a < 3; ++a) key = key << 1 | ((static_cast<std::uint64_t>(x[a] * 32) >> bit) & 1);
  return key;
}

void BM_InsertRandomPoints(benchmark::State &state) {
  KernelRecord &r = tetra_kit::quiet_record_one();
  const kint k = 1, n = state.range(0);
  const tetra_kit::TestMesh box = tetra_kit::box_five();
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> coordinate(0.05 * 65535, 0.95 * 65535);
  std::vector<std::array<double, 3>> cloud(n);
  for (auto &p : cloud) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
  std::sort(cloud.begin(), cloud.end(), [](const auto &a, const auto &b) { return morton(a.data()) < morton(b.data()); });

  // Vertices 1 to 8 are the box corners and the cloud starts at 9. The element arrays are sized
  // once for about seven elements per point: 700064 for 100000 points.
  const kint np = 8 + n, nemax = 7 * n + 64;
  std::vector<double> coor(3 * np), cent(3 * nemax), rad(nemax);
  std::vector<kint> elem(4 * nemax), neig(4 * nemax), velem(np), mark(nemax + 1), list(nemax + 1), vlist(nemax + 1),
      vmark(np + 1), head(2 * np + 2);
  for (kint v = 0; v < 8; ++v)
    for (int a = 0; a < 3; ++a) coor[3 * v + a] = 65535 * box.coor[3 * v + a];
  for (kint p = 0; p < n; ++p) std::copy(cloud[p].begin(), cloud[p].end(), coor.begin() + 3 * (8 + p));
  r.m_etoile.EPSCON = 1;
  kint inserted = 0;
  for (auto _ : state) {
    // Only the five box elements are written back; ne = 5 puts whatever an earlier pass left
    // behind them out of use. These resets are part of the measured time.
    std::copy(box.elem.begin(), box.elem.end(), elem.begin());
    std::copy(box.neig.begin(), box.neig.end(), neig.begin());
    std::fill(mark.begin(), mark.end(), 0);
    std::fill(vmark.begin(), vmark.end(), 0);
    kint ne = 5, stamp = 0, start = 5, result = 0;
    // Insertion is handed these centres and radii, so the five starting elements need theirs
    // first.
    tet_all_circumspheres(k, elem.data(), nullptr, ne, nullptr, coor.data(), cent.data(), rad.data());
    inserted = 0;
    for (kint p = 9; p <= np; ++p) {
      // The newest element lies near the previous point, and the sorted order puts the next point
      // close by, which keeps the walk short.
      start = ne;
      tet_insert_point(k, p, stamp, start, ne, coor.data(), elem.data(), neig.data(), cent.data(), rad.data(),
                       result, list.data(), mark.data(), vlist.data(), vmark.data(), nemax, nullptr, nullptr, 0,
                       nullptr, head.data(), velem.data());
      inserted += result == 1;
    }
    benchmark::DoNotOptimize(ne);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["inserted"] = static_cast<double>(inserted);
}
BENCHMARK(BM_InsertRandomPoints)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
