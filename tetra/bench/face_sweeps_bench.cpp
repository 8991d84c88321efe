// One face enforcement sweep over the boundary faces of a grid of about
// 200k vertices: every face is tested from an element of its first vertex.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/recovery/tet_face_sweeps.h"

namespace {

using namespace qv::tetra;

// Builds a box grid with a hash table of its boundary faces and times enforcement sweeps over
// them. A face is stored as its smallest vertex, its largest vertex and the next face in its
// chain; fhead holds the first face of each chain, picked by the sum of the three vertices. Grid
// and table are built once, and the benchmark sweeps a copy of the mesh.
struct BoundaryFaces {
  tetra_kit::TestMesh mesh;
  std::vector<kint> fent, fhead;
  kint nfaces = 0;
};

const BoundaryFaces &boundary_grid() {
  static const BoundaryFaces g = [] {
    BoundaryFaces b;
    const double lo[3] = {0, 0, 0}, hi[3] = {58, 58, 57};
    b.mesh = tetra_kit::box_grid(lo, hi, 59, 59, 58);
    // Three different vertices add up to at most 3 * np - 3, so every sum has a slot.
    b.fhead.assign(3 * static_cast<std::size_t>(b.mesh.np()), 0);
    for (kint e = 1; e <= b.mesh.ne(); ++e)
      for (int j = 0; j < 4; ++j) {
        // A zero neighbour means that the face opposite vertex j lies on the boundary. Such a face
        // belongs to one element and is entered once.
        if (b.mesh.neig[4 * (e - 1) + j] != 0) continue;
        kint f[3], n = 0;
        for (int s = 0; s < 4; ++s)
          if (s != j) f[n++] = b.mesh.elem[4 * (e - 1) + s];
        std::sort(f, f + 3);
        const kint sum = f[0] + f[1] + f[2];
        // The middle vertex follows from the sum: face 2, 5, 9 goes to slot 15 as (2, 9, old
        // head), and 16 - 2 - 9 gives 5. Faces count from 1, so 0 ends a chain.
        b.fent.insert(b.fent.end(), {f[0], f[2], b.fhead[sum - 1]});
        b.fhead[sum - 1] = ++b.nfaces;
      }
    return b;
  }();
  return g;
}

void BM_FaceEnforcementStep(benchmark::State &state) {
  tetra_kit::quiet_record_one();
  const kint k = 1;
  const BoundaryFaces &g = boundary_grid();
  tetra_kit::TestMesh m = g.mesh;
  const kint ne0 = m.ne(), np = m.np(), nemax = ne0, kmax = static_cast<kint>(g.fhead.size());
  std::vector<kint> eent{0, 0}, ehead(2 * static_cast<std::size_t>(np) + 2, 0), flags(g.nfaces, 0);
  std::vector<kint> mark(ne0 + 1, 0);
  kint stamp = 0, missing = 0, ne = ne0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(flags.begin(), flags.end(), 0);
    state.ResumeTiming();
    tet_face_enforcement_step(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr,
                              g.fent.data(), g.fhead.data(), kmax, g.nfaces, m.elem.data(), m.neig.data(), nemax, ne,
                              m.coor.data(), m.velem.data(), np, np, flags.data(), missing, mark.data(), stamp);
    benchmark::DoNotOptimize(missing);
  }
  state.SetItemsProcessed(state.iterations() * g.nfaces);
}
BENCHMARK(BM_FaceEnforcementStep)->Unit(benchmark::kMillisecond);

}  // namespace
