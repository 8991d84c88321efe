// Screening of six-element shells before their six-to-eight
// re-triangulation.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

constexpr double kHalfHeight = 0.8;

// A = 1 below, B = 2 above, P1..P6 = 3..8 on the unit circle counter-
// clockwise: the six elements (A, B, Pi, Pi+1) are positive.
TestMesh regular_shell() {
  TestMesh m;
  m.add_vertex(0, 0, -kHalfHeight);
  m.add_vertex(0, 0, kHalfHeight);
  for (int i = 0; i < 6; ++i) m.add_vertex(std::cos(i * M_PI / 3), std::sin(i * M_PI / 3), 0);
  return m;
}

struct Shell6Test : tetra_test::SessionTest {
  TestMesh m = regular_shell();
  const kint ring[6] = {3, 4, 5, 6, 7, 8};
  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_compte.REFUS = 1;
    r.m_voltes.EPS = 1e-9;
    for (int t = 1; t <= 20; ++t) r.m_est68v.WOL1(t) = r.m_est68v.WOL2(t) = -7;
  }
  void move(int position, double x, double y, double z) {
    double *p = &m.coor[3 * (ring[position - 1] - 1)];
    p[0] = x, p[1] = y, p[2] = z;
  }
  double smallest_shape() {
    double q = 1e300;
    for (int i = 0; i < 6; ++i)
      q = std::min(q, tet_element_inverse_quality(k, 1, 2, ring[i], ring[(i + 1) % 6], m.coor.data()));
    return q;
  }
  std::vector<int> rejected() {
    std::vector<int> flags;
    for (int c = 1; c <= 14; ++c)
      if (tet_sd_record(k).m_est68r.REJETT(c) == 1) flags.push_back(c);
    return flags;
  }
};

TEST_F(Shell6Test, TablesCoverTheHexagon) {
  // Each configuration covers the hexagon: four triangles, 24 ring corners
  // at 1..6, and exactly one triangle on the ring edge P6-P1.
  for (const auto &c : kShell6Configurations) {
    int corners[7] = {}, on_edge = 0;
    for (kint t : c) {
      const auto &tri = kShell6Triangles[t - 1];
      for (kint v : tri) ++corners[v];
      if (tri[0] == 1 && tri[2] == 6) ++on_edge;
    }
    EXPECT_EQ(on_edge, 1);
    for (int v = 1; v <= 6; ++v) EXPECT_GE(corners[v], 1);
  }
}

TEST_F(Shell6Test, GoodShellIsLeftAlone) {
  KernelRecord &r = tet_sd_record(k);
  const double q = smallest_shape();
  r.m_compte.REFUS = q * 0.99;
  for (int c = 1; c <= 14; ++c) r.m_est68r.REJETT(c) = 5;
  EXPECT_EQ(tet_shell6_screen(k, m.coor.data(), 1, 2, ring), 100);
  EXPECT_EQ(r.m_est68r.REJETT(1), 5);
  EXPECT_EQ(r.m_est68r.REJETT(14), 5);
  // Only the geometry was stored.
  EXPECT_DOUBLE_EQ(r.m_est68l.AZ, -kHalfHeight);
  EXPECT_DOUBLE_EQ(r.m_est68l.BZ, 2 * kHalfHeight);
  EXPECT_DOUBLE_EQ(r.m_est681.DCOOR1(1), 1);
  EXPECT_DOUBLE_EQ(r.m_est683.DCOOR3(6), kHalfHeight);
  EXPECT_EQ(r.m_est68v.WOL1(1), -7);
}

TEST_F(Shell6Test, ScreenedShellReturnsItsQualityAndRingEdgeTriangles) {
  KernelRecord &r = tet_sd_record(k);
  const double q = smallest_shape();
  EXPECT_NEAR(tet_shell6_screen(k, m.coor.data(), 1, 2, ring), q, 1e-14);
  EXPECT_TRUE(rejected().empty());
  for (int t : {1, 5, 9, 12}) {
    SCOPED_TRACE(t);
    EXPECT_GT(r.m_est68v.WOL1(t), 0);
    EXPECT_GT(r.m_est68v.WOL2(t), 0);
    // The normal points from B to A.
    EXPECT_LT(r.m_est68w.W3(t), 0);
  }
  EXPECT_EQ(r.m_est68v.WOL1(2), -7);  // the others belong to later stages
}

TEST_F(Shell6Test, InvalidRingEdgeTrianglesRejectTheirConfigurations) {
  const double s60 = std::sin(M_PI / 3);
  const struct {
    const char *name;
    int position;
    double x, y, z;
    std::vector<int> expected;
  } cases[] = {
      // P5 on the line P1 P6: triangle 1 flat.
      {"P1 P5 P6 collinear", 5, 0, -2 * s60, 0, {1, 5, 7, 9, 12}},
      // P2 raised above the plane through P1, P6 and B: triangle 5 has A and
      // B on one side.
      {"triangle 5 folded", 2, 0.5, s60, 3 * kHalfHeight, {2, 6, 8, 10, 13}},
      {"triangle 9 folded", 3, -0.5, s60, 4 * kHalfHeight, {3, 11}},
      {"only triangle 12 folded", 4, -1, 0, 3 * kHalfHeight, {4, 14}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    m = regular_shell();
    move(c.position, c.x, c.y, c.z);
    const double q = smallest_shape();
    EXPECT_NEAR(tet_shell6_screen(k, m.coor.data(), 1, 2, ring), q, 1e-14);
    EXPECT_EQ(rejected(), c.expected);
  }
}

TEST_F(Shell6Test, NoConfigurationLeftGivesHundred) {
  tet_sd_record(k).m_voltes.EPS = 1e6;
  EXPECT_EQ(tet_shell6_screen(k, m.coor.data(), 1, 2, ring), 100);
  EXPECT_EQ(rejected(), (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST_F(Shell6Test, RebalanceScreenWantsUnevenVolumes) {
  KernelRecord &r = tet_sd_record(k);
  r.m_est68w.W1(1) = 42;
  // Even volumes: nothing to do whatever the quality.
  EXPECT_EQ(tet_shell6_rebalance_screen(k, m.coor.data(), 1, 2, ring), 100);

  // P1 pushed out doubles two volumes: quality D / S^(3/2) of the worst.
  move(1, 2.2, 0, 0);
  const double got = tet_shell6_rebalance_screen(k, m.coor.data(), 1, 2, ring);
  double want = 1e300;
  for (int i = 0; i < 6; ++i) {
    const kint row[4] = {1, 2, ring[i], ring[(i + 1) % 6]};
    double e = 0;
    tet_element_edge_quality(k, row, m.coor.data(), e);
    want = std::min(want, 1 / e);
  }
  EXPECT_NEAR(got, want, 1e-14);
  EXPECT_TRUE(rejected().empty());
  EXPECT_GT(r.m_est68v.WOL1(12), 0);
  EXPECT_EQ(r.m_est68w.W1(1), 42);  // the normals are not kept

  // An inverted element is always worth the work.
  m = regular_shell();
  move(2, 2, -0.1, 0);
  EXPECT_LT(tet_shell6_rebalance_screen(k, m.coor.data(), 1, 2, ring), 0);
}

}  // namespace
