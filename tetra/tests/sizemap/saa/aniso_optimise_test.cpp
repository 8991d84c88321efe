// The optimisation stage on a hand-built mesh: skipped in stop mode 4,
// else the short edges of bad elements collapsed, the holes compacted and
// the vertex-to-element table rebuilt.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/sizemap/saa/tet_aniso_optimise.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/sizemap/saa/aniso_optimise_fixture.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using aniso_test::Grid;

using AnisoOptimise = tetra_test::SessionTest;

// A 4 x 4 x 4 grid with one squeezed edge. The metric 1/20^2 makes a length of 20 count as 1;
// moving a to x = 27 and b to x = 33 shortens their edge from 20 to 6, that is 0.3 in the metric.
// run() works on the grid's own arrays, so a test that compares before and after must copy them
// first.
struct Stage : Grid {
  tetra_kit::HashTables edges{400};
  kint a, b, nemax;
  // at() searches by coordinates, so a and b are looked up here, before the moves in the body.
  // nemax leaves room for ten elements beyond the grid's.
  Stage() : Grid(4, 60, 20), a(at(20, 20, 20)), b(at(40, 20, 20)), nemax(ne + 10) {
    move(a, 27, 20, 20);
    move(b, 33, 20, 20);
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    tray.assign(nemax, 0);
    // Filled with 7 where Grid puts 0, so the run starts from a work array that is not cleared.
    ttra.assign(2 * nemax + 1, 7);
    seeds.assign(m.np(), 0);
  }
  std::vector<kint> seeds;  // no background: nothing is cut
  void run(kint k, kint stop_mode, kint signed_ne) {
    kint np = m.np(), nbv = 0, mode = 1;
    // The count goes in through a local because the call changes it: -ne comes back as ne in stop
    // mode 4. The last line of run() copies it to the grid, whose helpers loop up to ne.
    kint ne_ = signed_ne;
    tet_aniso_optimise(k, mode, stop_mode, edges.eent.data(), edges.ehead.data(), kint(edges.ehead.size()), edges.fent.data(), edges.fhead.data(), m.velem.data(), nbv, m.elem.data(),
                       m.neig.data(), nemax, ne_, m.coor.data(), met.data(), tray.data(), np, np, ttra.data(), 0, nullptr, nullptr,
                       nullptr, nullptr, seeds.data());
    ne = ne_;
  }
};

TEST_F(AnisoOptimise, StopModeFourLeavesTheMesh) {
  Stage g;
  const std::vector<kint> elem = g.m.elem, neig = g.m.neig;
  const std::vector<double> coor = g.m.coor;
  const kint ne = g.ne;
  g.run(k, 4, -ne);
  EXPECT_EQ(g.ne, ne);  // made positive
  EXPECT_EQ(g.m.elem, elem);
  EXPECT_EQ(g.m.neig, neig);
  EXPECT_EQ(g.m.coor, coor);
  EXPECT_EQ(tet_sd_record(k).m_compte.FACTOR, 0.9);
  EXPECT_EQ(tet_sd_record(k).m_compte.REFUS, 0.1);
}

// The squeezed edge's collapse leaves fewer element edges of good length in
// this coarse grid (48 % before, 44 % after): the pass is undone, and the
// mesh keeps its elements, both ends of the edge and no hole.
TEST_F(AnisoOptimise, ACollapseThatLosesGoodEdgesIsUndone) {
  Stage g;
  const kint ne = g.ne;
  g.run(k, 0, ne);
  EXPECT_EQ(kw::LERROR(k), 0);
  EXPECT_EQ(g.ne, ne);
  for (kint e = 1; e <= g.ne; ++e) EXPECT_GT(g.m.elem[4 * (e - 1)], 0) << e;  // no holes
  // ball() lists the live elements holding a vertex, so an end that had been collapsed away would
  // give an empty list.
  EXPECT_FALSE(g.ball(g.a).empty());
  EXPECT_FALSE(g.ball(g.b).empty());
  g.m.elem.resize(4 * g.ne), g.m.neig.resize(4 * g.ne);
  // compact() empties velem, so that check is switched off here and tdep_fault() tests the table
  // against the element numbers of g itself.
  EXPECT_EQ(tetra_kit::check_mesh(g.compact(), {.ball = true, .velem = false}), "");
  EXPECT_EQ(g.tdep_fault(), 0);
  EXPECT_EQ(tet_sd_record(k).m_volbd.EPSVOL, 0.001);
  EXPECT_EQ(tet_sd_record(k).m_compte.FACTOR, 0.9);
  EXPECT_EQ(tet_sd_record(k).m_compte.REFUS, 0.1);
}

// A jittered grid, boundary vertices numbered first, under a metric four
// times finer along z than across: the whole sequence of operators leaves
// a valid mesh of the same volume and boundary, the boundary vertices where
// they were, and a lower mean metric quality.
TEST_F(AnisoOptimise, AJitteredGridGetsBetterInTheMetric) {
  tetra_kit::TestMesh raw = tetra_kit::jittered_grid(7, 120, 0.2, 11);
  std::vector<kint> id;
  // id maps an old vertex number to its new one, both from 1. The boundary vertices get 1..nbv,
  // which the coordinate comparison at the end relies on.
  const kint nbv = tetra_kit::boundary_first_numbering(raw, id);
  tetra_kit::TestMesh m;
  m.coor.resize(raw.coor.size());
  for (kint v = 1; v <= raw.np(); ++v)
    for (int c = 0; c < 3; ++c) m.coor[3 * (id[v] - 1) + c] = raw.coor[3 * (v - 1) + c];
  // Each element keeps its slot order under the new numbers, so its orientation does not change.
  for (kint e = 1; e <= raw.ne(); ++e) {
    const kint *r = raw.elem.data() + 4 * (e - 1);
    m.add_element(id[r[0]], id[r[1]], id[r[2]], id[r[3]]);
  }
  tetra_kit::link_mesh(m);
  ASSERT_EQ(tetra_kit::check_mesh(m), "");
  const kint ne0 = m.ne(), np = m.np(), nemax = 3 * ne0;
  // Sized from the surface: a triangulated box surface of nbv vertices has 2 * nbv - 4 faces, for
  // instance 12 for the 8 corners of a cube.
  tetra_kit::HashTables hashes(static_cast<std::size_t>(2 * nbv));
  std::set<std::array<kint, 3>> skin;
  for (kint e = 1; e <= ne0; ++e)
    for (int j = 0; j < 4; ++j) {
      // A neighbour of 0 marks a boundary face; it is the face opposite vertex j, made of the
      // other three.
      if (m.neig[4 * (e - 1) + j] != 0) continue;
      std::array<kint, 3> f{};
      int c = 0;
      for (int s2 = 0; s2 < 4; ++s2)
        if (s2 != j) f[c++] = m.elem[4 * (e - 1) + s2];
      hashes.add_face(f[0], f[1], f[2]);
      for (int a = 0; a < 3; ++a) {
        const kint x = f[a], y = f[(a + 1) % 3];
        // Two boundary faces share each edge, so it is looked up first and added only once.
        if (tetra_kit::edge_entry(k, hashes.eent, hashes.ehead, x, y) == 0) hashes.add_edge(x, y);
      }
      // Sorted only after the face and its edges are in the tables; skin needs a key that does not
      // depend on vertex order.
      std::sort(f.begin(), f.end());
      skin.insert(f);
    }
  std::vector<double> met;
  // Unit length is 20 along x and y and 5 along z.
  for (kint v = 0; v < np; ++v) met.insert(met.end(), {1 / 400.0, 0, 1 / 400.0, 0, 0, 1 / 25.0});
  // Takes the first ne elements without skipping holes, so it is valid only on a compacted mesh.
  auto mean_quality = [&](const tetra_kit::TestMesh &mesh, kint ne) {
    double sum = 0;
    for (kint e = 1; e <= ne; ++e) {
      double q = 0;
      tet_aniso_element_quality(k, mesh.elem.data() + 4 * (e - 1), mesh.coor.data(), met.data(), q);
      sum += q;
    }
    return sum / static_cast<double>(ne);
  };
  tet_sd_record(k).m_volbd.EPSVOL = 0.001;
  const double before = mean_quality(m, ne0);
  const std::vector<double> coor0 = m.coor;
  // Sums six times the signed volumes; the factor cancels in the relative comparison below.
  double volume = 0;
  for (kint e = 1; e <= ne0; ++e) {
    const kint *r = m.elem.data() + 4 * (e - 1);
    volume += tet_orient4_sorted(k, m.coor.data(), r[0], r[1], r[2], r[3]);
  }
  // The spare room must exist before the call, which gets raw pointers and nemax as the limit.
  m.elem.resize(4 * nemax, 0), m.neig.resize(4 * nemax, 0);
  std::vector<double> tray(nemax, 0);
  std::vector<kint> ttra(2 * nemax + 1, 0), seeds(np, 0);
  kint ne = ne0, np_ = np, mode = 1, stop = 0;
  tet_aniso_optimise(k, mode, stop, hashes.eent.data(), hashes.ehead.data(), kint(hashes.ehead.size()),
                     hashes.fent.data(), hashes.fhead.data(), m.velem.data(), nbv, m.elem.data(), m.neig.data(), nemax,
                     ne, m.coor.data(), met.data(), tray.data(), np_, np_, ttra.data(), 0, nullptr, nullptr, nullptr,
                     nullptr, seeds.data());
  ASSERT_EQ(kw::LERROR(k), 0);
  // Cuts the unused slots so that check_mesh sees only the elements the run returned.
  m.elem.resize(4 * ne), m.neig.resize(4 * ne);
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
  double after_volume = 0;
  std::set<std::array<kint, 3>> after_skin;
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = m.elem.data() + 4 * (e - 1);
    after_volume += tet_orient4_sorted(k, m.coor.data(), r[0], r[1], r[2], r[3]);
    for (int j = 0; j < 4; ++j) {
      if (m.neig[4 * (e - 1) + j] != 0) continue;
      std::array<kint, 3> f{};
      int c = 0;
      for (int s2 = 0; s2 < 4; ++s2)
        if (s2 != j) f[c++] = r[s2];
      std::sort(f.begin(), f.end());
      after_skin.insert(f);
    }
  }
  EXPECT_NEAR(after_volume, volume, 1e-9 * volume);
  // Compares vertex numbers, so it also requires that the boundary vertices kept theirs.
  EXPECT_EQ(after_skin, skin);
  EXPECT_TRUE(std::equal(coor0.begin(), coor0.begin() + 3 * nbv, m.coor.begin()));
  const double after = mean_quality(m, ne);
  EXPECT_LT(after, 0.95 * before) << before << " -> " << after;
}

}  // namespace
