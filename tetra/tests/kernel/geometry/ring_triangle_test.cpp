// The two elements of a ring triangle with the edge's ends: the strict
// volume test, the wrong side, the early cut of the threshold variant, and
// the dihedral-based quality on the two reference elements.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_ring_triangle.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct RingTriangle : tetra_test::SessionTest {
  // 1..3 the unit right triangle, 4 = (0,0,1), 5 = (0,0,-1); 6..8 an
  // equilateral unit triangle with its regular apexes 9 above, 10 below.
  std::vector<double> coor;
  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
    const double h = std::sqrt(2.0 / 3.0), c = std::sqrt(3.0) / 6;
    coor = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0.5, std::sqrt(3.0) / 2, 0,
            0.5, c, h, 0.5, c, -h};
  }
};

const double kRegular = 1 / (2 * std::sqrt(6.0));
const double kRight = 1 / (std::sqrt(2.0) * (3 + std::sqrt(3.0)));

TEST_F(RingTriangle, Measures) {
  struct Case {
    const char *name;
    kint q, r, s, e1, e2;
    double epsvol, expected;
  };
  for (const Case &c : {
           Case{"right pair", 1, 2, 3, 4, 5, 1e-9, kRight},
           Case{"regular pair", 6, 7, 8, 9, 10, 1e-9, kRegular},
           Case{"ids in another order", 8, 6, 7, 9, 10, 1e-9, kRegular},
           Case{"first end on the wrong side", 1, 2, 3, 5, 4, 1e-9, -1.0},
           Case{"second end on the wrong side", 1, 2, 3, 4, 4, 1e-9, -1.0},
           Case{"volumes exactly EPSVOL", 1, 2, 3, 4, 5, 1.0, -1.0},
       }) {
    tet_sd_record(k).m_volbd.EPSVOL = c.epsvol;
    EXPECT_NEAR(tet_ring_triangle_quality(k, c.q, c.r, c.s, c.e1, c.e2, coor.data()), c.expected, 1e-14)
        << c.name;
  }
}

TEST_F(RingTriangle, ThresholdCutsAtTheFirstElement) {
  // The first element is the right one, the second a flatter one:
  // a threshold above Q1 gives -Q1 whatever the second.
  coor[14] = -0.8;
  EXPECT_NEAR(tet_ring_triangle_quality_above(k, 1, 2, 3, 4, 5, coor.data(), kRight * 1.01), -kRight, 1e-14);
  EXPECT_NEAR(tet_ring_triangle_quality_above(k, 1, 2, 3, 4, 5, coor.data(), kRight), -kRight, 1e-14);
  const double full = tet_ring_triangle_quality(k, 1, 2, 3, 4, 5, coor.data());
  EXPECT_EQ(tet_ring_triangle_quality_above(k, 1, 2, 3, 4, 5, coor.data(), kRight * 0.99), full);
  // Volumes are still tested first.
  EXPECT_EQ(tet_ring_triangle_quality_above(k, 1, 2, 3, 5, 4, coor.data(), -1e9), -0.8);
}

TEST(DihedralQuality, ReferenceElements) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  double cos[6];
  EXPECT_NEAR(tet_tetra_quality(o, x, y, z, cos), 0.5773502692, 1e-10);
}

}  // namespace
