// The kernels of the mesh quality phase: self-centring and its measures,
// six-ring screening, bad-element splits and the element-driven pass.

#include <gtest/gtest.h>

#include <cmath>

#include "tetra/tests/optimise_fixture.h"
#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_break_elements.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/operators/tet_self_centre.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"

namespace {

using namespace qv::tetra;
using tetra_test::OptimiseMeshTest;
using tetra_test::SessionTest;
using tetra_kit::TestMesh;

// The four sub-volumes of a point sum to 1 and one turns negative when the point is outside. On
// this element they are 1 - x - y - z, x, y and z: (0.2, 0.3, 0.25) gives 0.25, 0.2, 0.3, 0.25,
// and (0.9, 0.9, 0.9) gives -1.7 and three times 0.9.
TEST(SelfCentreMeasures, UnitRightTetrahedron) {
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  const kint k = 0, row[4] = {1, 2, 3, 4};
  double centre[3], radius = 0;
  tet_circumsphere_sorted(k, m.coor.data(), row, centre, radius);
  for (double c : centre) EXPECT_NEAR(c, 0.5, 1e-15);
  const double inside[3] = {0.2, 0.3, 0.25}, outside[3] = {0.9, 0.9, 0.9};
  double sub[4];
  tet_point_sub_volumes(k, m.coor.data(), inside, row, sub);
  const double expect_in[4] = {0.25, 0.2, 0.3, 0.25};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(sub[i], expect_in[i], 1e-15);
  tet_point_sub_volumes(k, m.coor.data(), outside, row, sub);
  const double expect_out[4] = {-1.7, 0.9, 0.9, 0.9};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(sub[i], expect_out[i], 1e-15);
  // None of the four is large enough to be left out, so the sum is the full -1.7 + 2.7 = 1.
  EXPECT_NEAR(tet_small_sub_volume_sum(k, m.coor.data(), outside, row), 1.0, 1e-14);
  const double far[3] = {30, 0, 0};  // sub-volumes -29, 30, 0, 0: only 30 is left out
  EXPECT_NEAR(tet_small_sub_volume_sum(k, m.coor.data(), far, row), -29.0, 1e-12);
}

// Known values of the regular tetrahedron: 2 sqrt(6) is its edge divided by the radius of its
// inscribed sphere, and 70.5288 degrees is its dihedral angle, arccos(1/3).
TEST_F(OptimiseMeshTest, RegularElementShapeAndAngle) {
  TestMesh m = tetra_kit::regular_tetrahedron();
  const kint ball[1] = {1};
  double vmin = 0, worst = 0, angle = 0;
  tet_ball_quality_angles(k, ball, 1, m.elem.data(), m.coor.data(), vmin, worst, angle);
  EXPECT_NEAR(vmin, 1 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(worst, 2 * std::sqrt(6.0), 1e-12);
  EXPECT_NEAR(angle, 70.5288, 1e-4);
  // An inverted first element ends the scan at once.
  std::swap(m.elem[2], m.elem[3]);
  tet_ball_quality_angles(k, ball, 1, m.elem.data(), m.coor.data(), vmin, worst, angle);
  EXPECT_EQ(worst, -1);
  // 200 degrees is no possible dihedral angle, so it cannot be mistaken for a measured one.
  EXPECT_EQ(angle, 200);
}

TEST_F(OptimiseMeshTest, SelfCentringMovesOnlyInnerVerticesAndKeepsTheMeshValid) {
  load(tetra_kit::jittered_grid(5, 1000.0, 0.3, 7));
  // The vertices up to npfix come first in coor, so this copy holds exactly the ones that must not
  // move; it is compared bit for bit afterwards.
  const std::vector<double> fixed(coor.begin(), coor.begin() + 3 * npfix);
  const auto m = mesh();
  kint before = 0, after = 0;
  // Counted with the same arguments before and after the sweep. The count must start above 0, or
  // the drop tested below would mean nothing.
  couaut(k, m.FENT, m.FHEAD, m.ELEM, m.NE, m.COOR, before);
  ASSERT_GT(before, 0);
  tet_self_centre_boundary_elements(k, m.FENT, m.FHEAD, m.ELEM, m.NEIG, m.NE, m.COOR, m.MARK, m.STAMP);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(std::vector<double>(coor.begin(), coor.begin() + 3 * npfix), fixed);
  couaut(k, m.FENT, m.FHEAD, m.ELEM, m.NE, m.COOR, after);
  EXPECT_LT(after, before);
  EXPECT_NE(out.find(" COUAUT : ONLY"), std::string::npos);
}

// The sweep keeps the values of the elements it has measured until one of
// their vertices moves: it must move every vertex as the element-by-element
// treatment does, on a grid where vertices come back after a neighbour of
// theirs has moved.
TEST_F(OptimiseMeshTest, SelfCentringSweepMovesAsTheTreatmentOfEachElement) {
  load(tetra_kit::jittered_grid(6, 1000.0, 0.35, 3));
  const std::vector<double> start = coor;
  const auto m = mesh();
  tet_self_centre_boundary_elements(k, m.FENT, m.FHEAD, m.ELEM, m.NEIG, m.NE, m.COOR, m.MARK, m.STAMP);
  const std::vector<double> swept = coor;

  // Same length as before, so the coordinates go back into the storage that m.COOR already points
  // to.
  coor = start;
  KernelRecord &r = tet_sd_record(k);
  // treated and moved hold, per vertex, the step at which it was last treated and last really
  // moved; 0 means not yet.
  std::vector<kint> list(1024), treated(np + 1, 0), moved(np + 1, 0);
  kint step = 0, moves = 0, comebacks = 0;
  // Row j lists the local vertices of the face opposite vertex j: row 1 has 0, 2 and 3.
  static constexpr int kFace[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};
  for (kint e = 1; e <= ne; ++e) {
    const kint *row = &elem[4 * (e - 1)];
    int inner = -1, count = 0;
    for (int j = 0; j < 4; ++j)
      if (row[j] > npfix) inner = j, ++count;
    // Goes on just with elements that have exactly one vertex above npfix, the one that may move;
    // inner is then its local place.
    if (row[0] < 1 || count != 1) continue;
    const int *f = kFace[inner];
    r.m_farski.IF1 = row[f[0]], r.m_farski.IF2 = row[f[1]], r.m_farski.IF3 = row[f[2]];
    // The opposite face is looked up through m_farski; 0 means that it is not in the table, and
    // the element is passed over.
    if (tet_face_hash_lookup_checked(k, m.FENT, m.FHEAD) == 0) continue;
    double centre[3], radius = 0;
    tet_circumsphere_sorted(k, m.COOR, row, centre, radius);
    double ref = tet_small_sub_volume_sum(k, m.COOR, centre, row);
    // Written as a negation so that a NaN from a degenerate element is passed over too.
    if (!(ref < 100)) continue;
    const kint v = row[inner];
    // Taken before the call, which may leave the vertex in place: a treatment is not yet a move.
    const std::vector<double> before(coor.begin() + 3 * (v - 1), coor.begin() + 3 * v);
    tet_move_vertex_toward_face_apex(k, v, m.COOR, ref, row[f[0]], row[f[1]], row[f[2]], m.ELEM, e, m.NEIG,
                                     list.data(), m.MARK, stamp);
    ++step;
    // A vertex treated again after a vertex of its ball has moved.
    kint n = 0;
    boulem(k, m.ELEM, m.NEIG, v, e, list.data(), n, 1024, m.MARK, stamp);
    bool stale = false;
    for (kint i = 0; i < n; ++i)
      for (int j = 0; j < 4; ++j) stale = stale || moved[elem[4 * (list[i] - 1) + j]] > treated[v];
    comebacks += treated[v] > 0 && stale;
    treated[v] = step;
    if (!std::equal(before.begin(), before.end(), coor.begin() + 3 * (v - 1))) moved[v] = step, ++moves;
  }
  EXPECT_GT(moves, 0);
  // Without such returns the grid would not put the kept values to the test, and equal coordinates
  // would prove little.
  EXPECT_GT(comebacks, 0);
  // Exact equality: the sweep must do the same arithmetic in the same order, not just end up
  // close.
  EXPECT_EQ(coor, swept);
}

// Full point arrays: the circumcentres are never written into a point slot.
TEST_F(OptimiseMeshTest, SelfCentringNeedsNoScratchPoint) {
  load(tetra_kit::jittered_grid(4, 1000.0, 0.3, 9));
  // The point limit and the storage are cut to np before mesh() is called, because shrinking may
  // move the coordinates and a view made earlier would point to the old place.
  npmax = np;
  coor.resize(3 * np);
  coor.shrink_to_fit();
  const auto m = mesh();
  tet_self_centre_boundary_elements(k, m.FENT, m.FHEAD, m.ELEM, m.NEIG, m.NE, m.COOR, m.MARK, m.STAMP);
  kint count = 0;
  couaut(k, m.FENT, m.FHEAD, m.ELEM, m.NE, m.COOR, count);
  EXPECT_EQ(check(), "");
}

// The ring P1..P6 of a regular hexagon at z = 1 around A = origin,
// B = (0, 0, 2).
struct Shell6Screening : SessionTest {
  // Puts P1 to P6 at steps of 60 degrees. Reversed, P1 takes the place of P6 and so on, which
  // turns the ring the other way around the same edge. The volumes are preset to -7 so that those
  // left uncomputed can be told apart.
  void ring(bool reversed) {
    KernelRecord &r = tet_sd_record(k);
    r.m_est68l.BX = 0, r.m_est68l.BY = 0, r.m_est68l.BZ = 2;
    for (int i = 1; i <= 6; ++i) {
      const int j = reversed ? 7 - i : i;
      r.m_est681.DCOOR1(i) = std::cos((j - 1) * M_PI / 3);
      r.m_est682.DCOOR2(i) = std::sin((j - 1) * M_PI / 3);
      r.m_est683.DCOOR3(i) = 1;
    }
    r.m_voltes.EPS = 1e-9;
    for (int t = 1; t <= 20; ++t) r.m_est68v.WOL1(t) = r.m_est68v.WOL2(t) = -7;
  }
  // Clears all 14 marks before setting the given ones, so the marks of an earlier call or
  // screening do not carry over. A hexagon has 14 triangulations.
  void exclude(std::initializer_list<int> configurations) {
    auto &rejett = tet_sd_record(k).m_est68r.REJETT;
    for (int c = 1; c <= 14; ++c) rejett(c) = 0;
    for (int c : configurations) rejett(c) = 1;
  }
  // Returns the number of triangulations still allowed; those marked beforehand are not counted.
  kint screen() {
    kint flag = -1;
    tet_shell6_valid_triangulations(k, flag);
    return flag;
  }
};

TEST_F(Shell6Screening, RegularHexagon) {
  ring(false);
  exclude({});
  EXPECT_EQ(screen(), 14);
  const auto &r = tet_sd_record(k);
  // Six points give 20 possible triangles. Four of them, 1, 5, 9 and 12, must keep the preset
  // although all 14 triangulations are accepted.
  for (int t = 1; t <= 20; ++t) {
    const bool computed = r.m_est68v.WOL1(t) != -7;
    EXPECT_EQ(computed, t != 1 && t != 5 && t != 9 && t != 12) << t;
    if (computed) {
      EXPECT_GT(r.m_est68v.WOL1(t), 0) << t;
    }
  }
  for (int c = 1; c <= 14; ++c) EXPECT_EQ(r.m_est68r.REJETT(c), 0);
  exclude({14});
  EXPECT_EQ(screen(), 13);
  exclude({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  EXPECT_EQ(screen(), 1);
}

TEST_F(Shell6Screening, ReversedRingHasNoValidTriangulation) {
  ring(true);
  exclude({});
  EXPECT_EQ(screen(), 0);
  // REJETT is also an output: the marks were all 0 before the call and the screening sets them.
  for (int c = 1; c <= 14; ++c) EXPECT_EQ(tet_sd_record(k).m_est68r.REJETT(c), 1) << c;
}

TEST_F(OptimiseMeshTest, InnerFaceSplitTakesEdgeCAFirst) {
  load(tetra_kit::two_tetrahedra());
  auto m = mesh();
  // Element 1 = (1, 2, 3, 4) meets element 2 across (4, 3, 2).
  tet_sd_record(k).m_areski.NP2S2 = 0;
  kint a = 0, b = 0;
  // The face is (4, 3, 2), so the edge from its last vertex to its first is (2, 4), the pair
  // expected here.
  ASSERT_TRUE(tet_inner_face_split_edge(k, m, 1, a, b));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 4);
  tet_sd_record(k).m_areski.NP2S2 = npfix;  // every skin edge protected
  EXPECT_FALSE(tet_inner_face_split_edge(k, m, 1, a, b));
  // All protected: the second stage finds nothing either and says so.
  kint result = -1;
  tet_break_very_bad_element(k, 1, 0.0, m, 1.0, result, 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(ne, 2);
}

// The edge (2, 4) lies on the skin, so the elements around it do not close into a ring and the
// count comes back as 0. Scoring a split with that count must give the fixed value for no split,
// not a quality.
TEST_F(OptimiseMeshTest, OpenShellScoresNoSplit) {
  load(tetra_kit::two_tetrahedra());
  kint shell[8], n = -1;
  tet_edge_shell_checked(k, 1, 2, 4, elem.data(), neig.data(), n, 8, shell);
  EXPECT_EQ(n, 0);
  double score = 0;
  tet_eval_edge_split(k, 2, 4, n, shell, elem.data(), coor.data(), npmax, 10.0, score);
  EXPECT_EQ(score, 123456789.0);
}

// The jittered grid of 27 points: elements with every vertex on the skin
// and a free inner edge.
TEST_F(OptimiseMeshTest, QuadraticFlagForcesTheSplitOfAnAllBoundaryElement) {
  load(tetra_kit::jittered_grid(3, 1000.0, 0.2, 3));
  auto m = mesh();
  kint target = 0;
  for (kint e = 1; e <= ne && target == 0; ++e) {
    const kint *row = m.row(e);
    // npfix is the last skin vertex, so four numbers up to it mean an element without an inner
    // vertex.
    if (row[0] <= npfix && row[1] <= npfix && row[2] <= npfix && row[3] <= npfix) target = e;
  }
  ASSERT_NE(target, 0);
  // The split changes np and ne themselves through the view, so the old counts are kept apart.
  const kint np0 = np, ne0 = ne;
  tet_break_bad_element(k, target, 0.0, m, 1);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(np, np0 + 1);
  EXPECT_GT(ne, ne0);
}

TEST_F(OptimiseMeshTest, ElementPassImprovesAJitteredGrid) {
  load(tetra_kit::jittered_grid(6, 1000.0, 0.3, 11));
  ASSERT_EQ(check(), "");
  auto m = mesh();
  const double before = worst();
  const kint np0 = np;
  // The pass reads the measures from qual, so they must be filled in for all elements before it
  // starts.
  for (kint e = 1; e <= ne; ++e) tet_refresh_measure(k, m, e, qual.data());
  tet_optimise_bad_elements(k, m, np, 2.0, qual.data(), 0);
  EXPECT_EQ(check(), "");
  EXPECT_LT(worst(), before);
  // Continues on the mesh and the measures as the first pass left them, without a new round of
  // measuring.
  tet_optimise_bad_elements_older(k, m, np, 2.0, qual.data());
  EXPECT_EQ(check(), "");
  EXPECT_LE(np, np0 + 2 * (10 + 2));  // two calls within their point budgets
}

}  // namespace
