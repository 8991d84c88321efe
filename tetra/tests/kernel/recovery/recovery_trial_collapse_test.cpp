// tu2koq, the trial collapse of an edge, on a jittered grid checked by the
// mesh checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

}  // namespace
}  // namespace tetra_test
