// Overconstrained edges and faces: midpoint splits, face flips and point
// insertion, each followed by the mesh checker.

#include <gtest/gtest.h>

#include <algorithm>

#include "tetra/tests/optimise_fixture.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/optimisation/tet_overconstrained.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Treats edges and faces that lie inside the mesh but join only fixed input points, which number 1
// to npfix, and checks how they are flipped, split or given a new point. The helpers call the
// kernel on the fixture's arrays and leave the number of faces met in nface; a shortage of room
// comes back as LPLMEM, with a mesh that must still be valid. Tests load a mesh first, since that
// sizes the work arrays, and may then lower npmax or nemax to provoke the shortage. The last
// fixture runs the whole phase, whose room rules and closing codes are tested too.
struct Overconstrained : tetra_test::OptimiseMeshTest {
  std::vector<double> cent, rad;
  std::vector<kint> ephead, ea, eb, vlist, cavity, vmark;
  kint nface = -1;

  // Has to follow the base load, which sets the nemax and npmax used for the sizes here. A test
  // may lower these limits afterwards but not raise them, as the work arrays do not grow. LPLMEM
  // is cleared so that a set flag comes from the run under test.
  void load(const TestMesh &m) {
    OptimiseMeshTest::load(m);
    auto &r = tet_sd_record(k);
    r.m_utvor2.PRCUBE = 0;
    r.m_utvor4.LPLMEM = 0;
    cent.assign(3 * nemax, 0), rad.assign(nemax, 0);
    ephead.assign(2 * npmax + 2, 0), ea.assign(5 * npmax, 0), eb.assign(5 * npmax, 0);
    vlist.assign(npmax + 1, 0), cavity.assign(nemax + 1, 0), vmark.assign(npmax + 1, 0);
  }
  void run_surcaf(kint mode, double factor = 2.0) {
    surcaf(k, factor, hashes.eent.data(), hashes.ehead.data(), nv2, 0, hashes.fent.data(), hashes.fhead.data(),
           nullptr, nullptr, elem.data(), neig.data(), nemax, ne, coor.data(), velem.data(), npmax, np, npfix,
           mark.data(), stamp, ephead.data(), ea.data(), eb.data(), size.data(), mode, nface);
  }
  void run_surcfa(kint mode, double factor = 2.0) {
    surcfa(k, factor, nullptr, nullptr, 0, 0, hashes.fent.data(), hashes.fhead.data(), nv3, nullptr, elem.data(),
           neig.data(), nemax, ne, coor.data(), npmax, np, npfix, mark.data(), stamp, nullptr, nullptr, size.data(),
           velem.data(), ephead.data(), cent.data(), rad.data(), vlist.data(), cavity.data(), vmark.data(), mode,
           nface);
  }
  // Edges of live elements between two fixed points that are no boundary edges.
  kint overconstrained_edges() {
    auto &r = tet_sd_record(k);
    kint count = 0;
    for (kint e = 1; e <= ne; ++e)
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          kint a = elem[4 * (e - 1) + i], b = elem[4 * (e - 1) + j];
          // Skips removed elements, whose first entry is not positive, and edges with an end that
          // is not a fixed point.
          if (elem[4 * (e - 1)] <= 0 || a > npfix || b > npfix) continue;
          // The lookup takes its key from the record and not from arguments, smaller vertex first,
          // so both fields are set before each call.
          r.m_areski.IEX1 = std::min(a, b), r.m_areski.IEX2 = std::max(a, b);
          // A result of 0 means the edge is not in the boundary table. An edge is counted once for
          // each element holding it, so the total serves for comparing before and after, not as a
          // number of distinct edges.
          count += tet_edge_hash_lookup_checked(k, hashes.eent.data(), hashes.ehead.data()) == 0;
        }
    return count;
  }
  bool lplmem() { return tet_sd_record(k).m_utvor4.LPLMEM != 0; }
  // A bipyramid whose elements read (R_i, R_i+1, A, B): faces 1 and 2 are
  // inner faces of fixed points.
  void load_bipyramid(int n) {
    TestMesh m = tetra_kit::bipyramid(n, 0.8);
    for (kint e = 1; e <= m.ne(); ++e) {
      kint *row = &m.elem[4 * (e - 1)];
      // All four are read before the row is overwritten. The new order moves three entries round
      // in a cycle, an even permutation, so the elements keep their orientation.
      const kint r0 = row[0], a = row[1], b = row[2], r1 = row[3];
      row[0] = r0, row[1] = r1, row[2] = a, row[3] = b;
    }
    // The links follow the positions in the row, so they are built again after the reordering and
    // before the mesh is loaded.
    tetra_kit::link_mesh(m);
    load(m);
  }
};

TEST_F(Overconstrained, InnerFaceOfInputVerticesIsFlipped) {
  load(tetra_kit::two_tetrahedra());
  ASSERT_EQ(npfix, 5);
  run_surcaf(1);
  // The pair's face seen once, then the appended element's two inner faces
  // (all five points are fixed, so the new faces are overconstrained too).
  EXPECT_EQ(nface, 3);
  ASSERT_EQ(ne, 3);
  EXPECT_EQ(check(), "");
  // The two apexes now share an edge held by the three elements.
  kint apex[2] = {0, 0}, n = 0;
  // After the flip the two apexes are in all three elements and the other three points in two
  // each: 2 * 3 + 3 * 2 = 12 row entries.
  for (kint v = 1; v <= np; ++v) {
    kint holders = 0;
    for (kint e = 1; e <= ne; ++e) holders += std::count(&elem[4 * (e - 1)], &elem[4 * e], v);
    if (holders == 3 && n < 2) apex[n++] = v;
  }
  EXPECT_EQ(n, 2);
  for (kint e = 1; e <= ne; ++e) {
    EXPECT_EQ(std::count(&elem[4 * (e - 1)], &elem[4 * e], apex[0]), 1);
    EXPECT_EQ(std::count(&elem[4 * (e - 1)], &elem[4 * e], apex[1]), 1);
  }
}

TEST_F(Overconstrained, RefusedFlipLeavesThePair) {
  load(tetra_kit::two_tetrahedra());
  // With so small a factor the flip is refused. The shared face then remains and is met from both
  // elements, hence the count of 2.
  run_surcaf(1, 1e-9);
  EXPECT_EQ(nface, 2);
  EXPECT_EQ(ne, 2);
  EXPECT_EQ(check(), "");
}

TEST_F(Overconstrained, InnerEdgesOfInputVerticesAreSplitAtTheirMidpoints) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 4, 4, 4));
  // Sizes differ from point to point, so a wrong mean shows: points 3 and 8, for example, give
  // 1.055. With equal sizes any pair would pass.
  for (kint v = 1; v <= np; ++v) size[v - 1] = 1 + 0.01 * v;
  const kint before = overconstrained_edges(), np0 = np;
  ASSERT_GT(before, 0);
  run_surcaf(4);
  ASSERT_FALSE(lplmem());
  EXPECT_EQ(check(), "");
  EXPECT_LT(overconstrained_edges(), before);
  ASSERT_GT(np, np0);
  // The first new point is the midpoint of two fixed points, with their mean size.
  const double *q = &coor[3 * np0];
  bool found = false;
  for (kint a = 1; a <= npfix && !found; ++a)
    for (kint b = a + 1; b <= npfix && !found; ++b) {
      const double *pa = &coor[3 * (a - 1)], *pb = &coor[3 * (b - 1)];
      // Coordinates and size must fit the same pair; the tolerance only covers rounding.
      if (std::abs(q[0] - 0.5 * (pa[0] + pb[0])) + std::abs(q[1] - 0.5 * (pa[1] + pb[1])) +
              std::abs(q[2] - 0.5 * (pa[2] + pb[2])) < 1e-14 &&
          std::abs(size[np0] - 0.5 * (size[a - 1] + size[b - 1])) < 1e-14)
        found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(Overconstrained, FullPointArraysStopTheEdgeSplit) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 4, 4, 4));
  // Only the limit told to the kernel shrinks, not the vectors. With no free point the first split
  // must give up before it changes the mesh.
  npmax = np;
  run_surcaf(4);
  EXPECT_TRUE(lplmem());
  EXPECT_EQ(np, npmax);
  EXPECT_EQ(check(), "");
}

TEST_F(Overconstrained, TwoFacesWeightTheirSharedEdgeTwice) {
  load_bipyramid(6);
  const kint *row = &elem[0];
  kint count = 0;
  const FaceTest t = tet_overconstrained_faces(k, row, npfix, hashes.fent.data(), hashes.fhead.data(), count);
  ASSERT_EQ(t.count, 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(t.last, 2);
  // Sizes 1 to 4 by position in the row make the weight of each vertex visible in the mean.
  for (int j = 0; j < 4; ++j) size[row[j] - 1] = j + 1;
  double x[3];
  const double s = tet_face_weighted_point(row, t, coor.data(), size.data(), x);
  for (int c = 0; c < 3; ++c) {
    const auto at = [&](int j) { return coor[3 * (row[j] - 1) + c]; };
    EXPECT_NEAR(x[c], (at(0) + at(1) + 2 * at(2) + 2 * at(3)) / 6, 1e-15);
  }
  // The two faces have six corners in all: the third and fourth vertices belong to both, the
  // others to one each, which gives 17 / 6.
  EXPECT_DOUBLE_EQ(s, (1 + 2 + 2 * 3 + 2 * 4) / 6.0);
}

TEST_F(Overconstrained, ModeFourInsertsPointsModeTwoNone) {
  load_bipyramid(6);
  const kint np0 = np;
  run_surcfa(2);
  EXPECT_EQ(np, np0);
  EXPECT_EQ(check(), "");
  // Works on the mesh that mode 2 left, with the same bounds, so the new points come from the
  // change of mode.
  run_surcfa(4);
  EXPECT_FALSE(lplmem());
  EXPECT_GT(np, np0);
  EXPECT_EQ(check(), "");
}

TEST_F(Overconstrained, ModeOneInsertsTheFaceCentroidAfterARefusedFlip) {
  load(tetra_kit::two_tetrahedra());
  // The factor that makes surcaf leave this pair alone; here the refusal leads to a point on the
  // shared face instead.
  run_surcfa(1, 1e-9);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(np, 6);
  EXPECT_EQ(ne, 6);  // the shared face split in three on both sides
  EXPECT_EQ(check(), "");
}

TEST_F(Overconstrained, NoRoomForThePointSetsLplmem) {
  load_bipyramid(6);
  npmax = np;
  run_surcfa(4);
  EXPECT_TRUE(lplmem());
  EXPECT_EQ(np, npmax);
  EXPECT_EQ(check(), "");
}

// Runs the whole phase on a loaded mesh. The three counts start at -1, so a run that did not write
// them cannot pass for one that found nothing left. The quality array is sized at each run, after
// a test may have changed nemax.
struct Phase5 : Overconstrained {
  std::vector<double> quality;
  kint mode = 0, r = -1, s = -1, u = -1;
  void run(double f0 = 3.0) {
    quality.assign(nemax + 1, 0);
    optrac(k, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(), hashes.fhead.data(), nv3,
           hashes.nf(), elem.data(), neig.data(), 0, nemax, ne, coor.data(), size.data(), npmax, np, npfix,
           mark.data(), stamp, ea.data(), eb.data(), velem.data(), ephead.data(), cent.data(), rad.data(),
           vlist.data(), cavity.data(), vmark.data(), f0, 0.5, quality.data(), mode, r, s, u);
  }
  KernelRecord &rec() { return tet_sd_record(k); }
};

TEST(Phase5Room, FaceAndOptimiserRules) {
  // The optimiser needs strictly more than 2.2 times the elements: 2200 slots for 1000 are
  // refused, 2201 are enough.
  EXPECT_FALSE(tet_phase5_optimiser_room(1000, 2200));  // 4012
  EXPECT_TRUE(tet_phase5_optimiser_room(1000, 2201));
  // 1200 free slots for 800 faces, 1.5 for each, are just too few; one face less passes.
  EXPECT_FALSE(tet_phase5_face_room(10000, 800, 11200));  // 4011
  EXPECT_TRUE(tet_phase5_face_room(10000, 799, 11200));
}

TEST_F(Phase5, NothingOverconstrainedOnlyCountsAndRelocates) {
  load(tetra_kit::unit_right_tetrahedron());
  const auto before = elem;
  run();
  EXPECT_EQ(r + s + u, 0);
  EXPECT_EQ(elem, before);
  EXPECT_FALSE(rec().m_utvor4.LWARNI);
  EXPECT_FALSE(rec().m_utvor4.LPLMEM);
  // The volume threshold is derived from PRI8R8 during the run; the room test below relies on this
  // to refuse treatments.
  EXPECT_DOUBLE_EQ(rec().m_volbd.EPSVOL, 0.001 * rec().m_qhxpre.PRI8R8);
}

TEST_F(Phase5, GridLeavesAValidMeshAndReportsWhatRemains) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 4, 4, 4));
  kint r0 = 0, s0 = 0, u0 = 0;
  compaf(k, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(), hashes.fhead.data(), nv3,
         hashes.nf(), elem.data(), neig.data(), nemax, ne, coor.data(), velem.data(), npmax, np, npfix, mark.data(),
         stamp, ephead.data(), ea.data(), eb.data(), size.data(), 1, r0, s0, u0);
  // The grid must have something to treat at the start, or the zero counts expected after the run
  // would mean nothing.
  ASSERT_GT(r0 + u0, 0);
  run();
  EXPECT_FALSE(rec().m_utvor4.LERROR);
  EXPECT_FALSE(rec().m_utvor4.LPLMEM);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(r + s + u, 0);  // this grid is cleared
  EXPECT_GT(np, npfix);
  EXPECT_EQ(rec().m_utvor4.LWARNI != 0, r != 0 || s != 0);
  if (r == 0 && s == 0) { EXPECT_NE(rec().m_utvor1.CODERR, 5010); }
  // Reached only if the zero check above has failed, which does not end the test: the code must
  // then still agree with the counts.
  if (r != 0) { EXPECT_EQ(rec().m_utvor1.CODERR, s != 0 ? 5011 : 5010); }
}

// A flatness bound of 0.01 refuses most of the treatments, so overconstrained
// faces reach the optimiser, which finds no room for 120 % more elements
// (NEMAX 2.2 NE): 4012 and LPLMEM, on a valid mesh.
TEST_F(Phase5, FullRunStopsAtTheOptimiserRoomRule) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 6, 6, 6));
  ASSERT_EQ(ne, 750);
  // Exactly 2.2 * 750, which the strict rule refuses already at the initial count; elements added
  // on the way only make the room smaller.
  nemax = 1650;
  // Gives a threshold of 0.001 * 10 = 0.01, the flatness bound named above.
  rec().m_qhxpre.PRI8R8 = 10;
  // Cleared so that the 4012 found below was set by this run.
  rec().m_utvor1.CODERR = 0;
  run();
  EXPECT_EQ(rec().m_utvor1.CODERR, 4012);
  EXPECT_TRUE(rec().m_utvor4.LPLMEM);
  EXPECT_FALSE(rec().m_utvor4.LERROR);
  EXPECT_FALSE(tet_phase5_optimiser_room(ne, nemax));
  EXPECT_EQ(check(), "");
}

TEST_F(Phase5, ExhaustedElementArraysStopTheTreatmentButNotTheFinalCount) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 4, 4, 4));
  // Room for five more elements lets the treatment begin but not finish.
  nemax = ne + 5;
  run();
  EXPECT_TRUE(rec().m_utvor4.LPLMEM);
  EXPECT_FALSE(rec().m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
  // What is left is counted and, being edges or closed faces, warned about.
  EXPECT_GT(r + u, 0);
  const kint code = rec().m_utvor1.CODERR;
  // The warning of the final count takes the place of the room code, so 4010 or 4011 is still
  // there only when neither of these two counts is left.
  if (r != 0 || s != 0)
    EXPECT_TRUE(rec().m_utvor4.LWARNI && (code == 5010 || code == 5011));
  else
    EXPECT_TRUE(code == 4010 || code == 4011);
}

}  // namespace
