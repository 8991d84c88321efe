// Smoothing passes over a jittered grid and the hole check of a closed
// surface of a hundred thousand triangles.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tetra/tests/kit/kernel_record.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/stages/tet_input_checks.h"
#include "tetra/kernel/operators/tet_vertex_move.h"

namespace {

using namespace qv::tetra;

// Times two kernel routines on inputs built before their timed loops. The setup call readies the
// quiet kernel record and yields 1, the number both benchmarks pass on as first argument.
// Smoothing works on a copy of a shared jittered grid, the hole check on a torus.
kint record() {
  tetra_kit::quiet_record_one();
  return 1;
}

// A grid of 30^3 vertices whose interior vertices are moved at random.
const tetra_kit::TestMesh &jittered_grid() {
  // Built on the first call and kept; a benchmark that moves vertices has to do so on its own
  // copy.
  static const tetra_kit::TestMesh mesh = [] {
    const double a[3] = {0, 0, 0}, b[3] = {29, 29, 29};
    tetra_kit::TestMesh m = tetra_kit::box_grid(a, b, 30, 30, 30);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> shift(-0.2, 0.2);
    for (kint v = 1; v <= m.np(); ++v) {
      // Vertices are numbered from 1. Only those strictly inside the box move, so its six sides
      // stay flat.
      double *p = &m.coor[3 * (v - 1)];
      if (p[0] > 0 && p[0] < 29 && p[1] > 0 && p[1] < 29 && p[2] > 0 && p[2] < 29)
        for (int c = 0; c < 3; ++c) p[c] += shift(random);
    }
    return m;
  }();
  return mesh;
}

void BM_SmoothingPasses(benchmark::State &state) {
  const kint k = record();
  const auto &m = jittered_grid();
  tetra_kit::TestMesh work = m;
  std::vector<double> size(m.np(), 1.0);
  std::vector<kint> mark(m.ne() + 1, 0);
  kint stamp = 0;
  const kint first = 1, last = m.np();
  const double q = 1.0;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this a pass would start from the vertices the last one smoothed. The marks and the
    // stamp carry on together.
    work.coor = m.coor;
    state.ResumeTiming();
    bouger(k, work.elem.data(), work.neig.data(), nullptr, nullptr, work.coor.data(), size.data(), nullptr, first,
           last, q, work.velem.data(), mark.data(), stamp);
    benchmark::DoNotOptimize(work.coor.data());
  }
  state.SetItemsProcessed(state.iterations() * m.np());
}
BENCHMARK(BM_SmoothingPasses)->Unit(benchmark::kMillisecond);

// A torus of n x n quads, two triangles each.
std::vector<kint> torus(kint n) {
  std::vector<kint> t;
  // The modulo closes the surface both ways: with n = 224, id(224, 0) is id(0, 0) = 1.
  auto id = [n](kint i, kint j) { return (i % n) * n + (j % n) + 1; };
  for (kint i = 0; i < n; ++i)
    for (kint j = 0; j < n; ++j) {
      // The two triangles run along their common diagonal in opposite directions, so the
      // orientation is consistent. 224 x 224 quads give 100352 triangles.
      t.insert(t.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      t.insert(t.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return t;
}

void BM_HoleCheck(benchmark::State &state) {
  const kint k = record();
  const std::vector<kint> faces = torus(224);
  const kint nf = static_cast<kint>(faces.size() / 3);
  kint flag = 0;
  for (auto _ : state) {
    tet_check_surface_holes(k, faces.data(), nf, nullptr, flag);
    benchmark::DoNotOptimize(flag);
  }
  state.SetItemsProcessed(state.iterations() * nf);
}
BENCHMARK(BM_HoleCheck)->Unit(benchmark::kMillisecond);

}  // namespace
