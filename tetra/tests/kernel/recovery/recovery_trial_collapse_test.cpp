// tu2koq, the trial collapse of an edge, on a jittered grid checked by the
// mesh checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tetra/kernel/recovery/tu2koq.h"
#include "tetra/tests/recovery_fixture.h"

namespace tetra_test {
namespace {

using namespace qv::tetra;

struct TrialCollapse : RecoveryTest {
  void SetUp() override {
    RecoveryTest::SetUp();
    use(tetra_kit::jittered_grid(5, 4.0, 0.15, 9));
  }
  bool named(kint v) const {
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (r[0] > 0 && std::find(r, r + 4, v) != r + 4) return true;
    }
    return false;
  }
};

TEST_F(TrialCollapse, AnInnerEdgeCollapsesAtTheFirstGoodPoint) {
  const kint a = nearest(2, 2, 2);
  const kint *r = m.row(m.velem[a - 1]);
  kint b = 0;
  for (int j = 0; j < 4; ++j)
    if (r[j] != a && off_boundary(r[j], 4.0)) b = r[j];
  ASSERT_NE(b, 0);
  const std::vector<double> xa(m.coor.begin() + 3 * (a - 1), m.coor.begin() + 3 * a),
      xb(m.coor.begin() + 3 * (b - 1), m.coor.begin() + 3 * b);
  const kint live0 = live();
  const kint edge[2] = {a, b};
  tu2koq(k, m.elem.data(), m.neig.data(), edge, m.coor.data(), m.velem.data(), mark.data(), stamp);
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(m.velem[b - 1], 0);
  EXPECT_FALSE(named(b));
  EXPECT_LT(live(), live0);
  EXPECT_EQ(check(), "");
  // A on the segment, at a whole number of 2 % steps from its old place.
  const double *p = m.coor.data() + 3 * (a - 1);
  const double t = (p[0] - xa[0]) / (xb[0] - xa[0]);
  EXPECT_NEAR(std::round(t / 0.02) * 0.02, t, 1e-9);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], xa[c] + t * (xb[c] - xa[c]), 1e-12);
}

TEST_F(TrialCollapse, NothingChangesWithoutAnEdgeOrAnElement) {
  const std::vector<kint> elem0 = m.elem;
  const std::vector<double> coor0 = m.coor;
  // Two vertices that share no element.
  const kint a = nearest(0, 0, 0), b = nearest(4, 4, 4);
  const kint edge[2] = {a, b};
  tu2koq(k, m.elem.data(), m.neig.data(), edge, m.coor.data(), m.velem.data(), mark.data(), stamp);
  EXPECT_EQ(m.elem, elem0);
  EXPECT_EQ(m.coor, coor0);
  // A vertex without element.
  const kint keep = m.velem[a - 1];
  m.velem[a - 1] = 0;
  tu2koq(k, m.elem.data(), m.neig.data(), edge, m.coor.data(), m.velem.data(), mark.data(), stamp);
  EXPECT_EQ(m.elem, elem0);
  EXPECT_EQ(m.coor, coor0);
  m.velem[a - 1] = keep;
  EXPECT_EQ(check(), "");
}

// The shell of AB wrapped by an element on each of its outer faces: every
// position keeps every element positive, so the first trial, 2 % of the
// way, is taken; the shell goes and the elements it parted meet.
TEST_F(TrialCollapse, TheFirstTrialWinsAndTheShellsNeighboursMeet) {
  use(tetra_kit::wrapped_bipyramid(6, 1.0));
  const kint a = 1, b = 2;
  std::vector<std::pair<kint, kint>> parted;  // the outer elements below and above each shell element
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = m.row(e);
    if (std::find(r, r + 4, a) == r + 4 || std::find(r, r + 4, b) == r + 4) continue;
    const kint *n = m.neig.data() + 4 * (e - 1);
    const int sa = static_cast<int>(std::find(r, r + 4, a) - r), sb = static_cast<int>(std::find(r, r + 4, b) - r);
    parted.emplace_back(n[sb], n[sa]);
  }
  ASSERT_EQ(parted.size(), 6u);
  const double xa[3] = {m.coor[0], m.coor[1], m.coor[2]}, xb[3] = {m.coor[3], m.coor[4], m.coor[5]};
  const kint edge[2] = {a, b};
  tu2koq(k, m.elem.data(), m.neig.data(), edge, m.coor.data(), m.velem.data(), mark.data(), stamp);
  ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(m.velem[b - 1], 0);
  EXPECT_FALSE(named(b));
  EXPECT_EQ(live(), 12);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(m.coor[c], 0.02 * xb[c] + (1 - 0.02) * xa[c]);
  for (const auto &[below, above] : parted) {
    const kint *nb = m.neig.data() + 4 * (below - 1), *na = m.neig.data() + 4 * (above - 1);
    EXPECT_NE(std::find(nb, nb + 4, above), nb + 4) << below << " " << above;
    EXPECT_NE(std::find(na, na + 4, below), na + 4) << above << " " << below;
  }
  EXPECT_EQ(check(), "");
}

// Three elements round the edge CD: collapsing AB would turn the elements
// (B, X, C, D) and (X, A, C, D), neighbours across (X, C, D), into the
// same element. Refused at every trial; the mesh and every coordinate as
// before, bit for bit.
TEST_F(TrialCollapse, ACollapseThatWouldDoubleAFaceIsRefused) {
  tetra_kit::TestMesh t;
  const kint a = t.add_vertex(1, 0, 0), b = t.add_vertex(-0.5, 0.8, 0.1), c = t.add_vertex(0, 0, -1),
             d = t.add_vertex(0, 0, 1), x = t.add_vertex(-0.5, -0.9, -0.05);
  t.add_positive(a, b, c, d);
  t.add_positive(b, x, c, d);
  t.add_positive(x, a, c, d);
  tetra_kit::link_mesh(t);
  use(t);
  const std::vector<kint> elem0 = m.elem, neig0 = m.neig, velem0 = m.velem;
  const std::vector<double> coor0 = m.coor;
  ASSERT_EQ(check(), "");
  const kint edge[2] = {a, b};
  tu2koq(k, m.elem.data(), m.neig.data(), edge, m.coor.data(), m.velem.data(), mark.data(), stamp);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(m.elem, elem0);
  EXPECT_EQ(m.neig, neig0);
  EXPECT_EQ(m.velem, velem0);
  EXPECT_EQ(m.coor, coor0);
}

}  // namespace
}  // namespace tetra_test
