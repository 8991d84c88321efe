// Rebalancing of small edge shells with uneven element volumes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "tetra/kernel/operators/tet_shell_rebalance.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct RebalanceTest : tetra_test::SessionTest {
  TestMesh m;
  std::vector<kint> ring;
  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_volbd.EPSVOL = 1e-12;
    r.m_voltes.EPS = 1e-12;
    r.m_compte.FACTOR = 1;
    r.m_compte.REFUS = 1;
  }
  // A = 1, B = 2 on the axis, the ring 3.. at the points given (z = 0).
  void shell(const std::vector<std::pair<double, double>> &points, double h = 1) {
    m = TestMesh();
    m.add_vertex(0, 0, -h);
    m.add_vertex(0, 0, h);
    ring.clear();
    for (auto [x, y] : points) ring.push_back(m.add_vertex(x, y, 0));
  }
  std::vector<std::pair<double, double>> polygon(int n) {
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i) p.emplace_back(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n));
    return p;
  }
};

TEST_F(RebalanceTest, ApexesBalanced) {
  // Triangle (1, 2, 3) in z = 0 and apexes below and above: volumes 2 |z|.
  const struct {
    double below, above;
    kint flag;
  } cases[] = {{1, 512, 1}, {1, 513, 0}, {513, 1, 0}, {0.5, 0.5, 1}, {0, 1, 0}, {1, -1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.below << " " << c.above);
    m = TestMesh();
    m.add_vertex(0, 0, 0), m.add_vertex(1, 0, 0), m.add_vertex(0, 1, 0);
    m.add_vertex(0.2, 0.2, -c.below), m.add_vertex(0.2, 0.2, c.above);
    kint flag = -1;
    tet_apexes_balanced(k, m.coor.data(), 1, 2, 3, 4, 5, flag);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST_F(RebalanceTest, FourElementShells) {
  kint flag = -1;
  shell(polygon(4));  // even volumes
  tet_shell4_rebalance(k, m.coor.data(), ring.data(), 1, 2, flag);
  EXPECT_EQ(flag, 0);

  // A ring vertex near the axis: the diagonal leaning on it would make new
  // volumes 2000 apart, so the other one is taken.
  tet_sd_record(k).m_compte.FACTOR = 1e6;
  shell({{1, 0}, {0, 0.0005}, {-1, 0}, {0, -1}});
  tet_shell4_rebalance(k, m.coor.data(), ring.data(), 1, 2, flag);
  EXPECT_EQ(flag, 2);
  shell({{1, 0}, {0, 1}, {-0.0005, 0}, {0, -1}});
  tet_shell4_rebalance(k, m.coor.data(), ring.data(), 1, 2, flag);
  EXPECT_EQ(flag, 1);
  // Within 1024 both pass; the diagonal avoiding the flat corner is better.
  shell({{1, 0}, {0, 0.01}, {-1, 0}, {0, -1}});
  tet_shell4_rebalance(k, m.coor.data(), ring.data(), 1, 2, flag);
  EXPECT_EQ(flag, 2);
}

TEST_F(RebalanceTest, FiveElementShells) {
  kint flag = -1;
  shell(polygon(5));
  tet_shell5_rebalance(k, m.coor.data(), ring.data(), 1, 2, flag);
  EXPECT_EQ(flag, 0);
  // C1 pushed out: its two elements grow. No fan beats the worst current
  // element outright; halving the bar, the fan from C5 is the best.
  auto p = polygon(5);
  p[0] = {3, 0};
  shell(p);
  tet_shell5_rebalance(k, m.coor.data(), ring.data(), 1, 2, flag);
  EXPECT_EQ(flag, 0);
  tet_sd_record(k).m_compte.FACTOR = 2;
  tet_shell5_rebalance(k, m.coor.data(), ring.data(), 1, 2, flag);
  EXPECT_EQ(flag, 5);
  // A quality above REFUS leaves it alone.
  tet_sd_record(k).m_compte.REFUS = -1;
  tet_shell5_rebalance(k, m.coor.data(), ring.data(), 1, 2, flag);
  EXPECT_EQ(flag, 0);
}

TEST_F(RebalanceTest, SixElementPick) {
  auto p = polygon(6);
  p[0] = {3, 0};
  shell(p);
  KernelRecord &r = tet_sd_record(k);
  const double q = tet_shell6_rebalance_screen(k, m.coor.data(), 1, 2, ring.data());
  ASSERT_LT(q, 100);
  // The second screening fills the other sixteen triangles: the values
  // of the A and B sides of each, as its two elements measure them.
  kint bound = -1;
  tet_pattern_search_step_c(k, bound);
  EXPECT_EQ(bound, 14);
  for (int t = 1; t <= 20; ++t) {
    const auto &v = kShell6Triangles[t - 1];
    const kint x = ring[v[0] - 1], y = ring[v[1] - 1], z = ring[v[2] - 1];
    EXPECT_NEAR(r.m_est68v.WOL1(t), tet_orient4_sorted(k, m.coor.data(), x, z, y, 1), 1e-12) << t;
    EXPECT_NEAR(r.m_est68v.WOL2(t), tet_orient4_sorted(k, m.coor.data(), x, y, z, 2), 1e-12) << t;
  }
  EXPECT_DOUBLE_EQ(r.m_est68u.U16X, m.coor[3 * (ring[5] - 1)] - m.coor[3 * (ring[0] - 1)]);
  EXPECT_DOUBLE_EQ(r.m_est68u.BE3, -1);  // P5 - B
  // All configurations rejected: nothing.
  for (int c = 1; c <= 14; ++c) r.m_est68r.REJETT(c) = 1;
  kint flag = 13;
  tet_shell6_rebalance_pick(k, q, flag);
  EXPECT_EQ(flag, 0);
  // Nothing beats the worst current element; a tenth of it, the fan from P6
  // does best, and the triangles that failed reject their later
  // configurations.
  for (int c = 1; c <= 14; ++c) r.m_est68r.REJETT(c) = 0;
  flag = 13;
  tet_shell6_rebalance_pick(k, q, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(r.m_est68r.REJETT(14), 1);
  r.m_compte.FACTOR = 10;
  for (int c = 1; c <= 14; ++c) r.m_est68r.REJETT(c) = 0;
  flag = 13;
  tet_shell6_rebalance_pick(k, q, flag);
  EXPECT_EQ(flag, 6);
  // The final choice unbalanced (one of its volumes 2000 times larger, so
  // no worse): nothing, although others would pass.
  for (int c = 1; c <= 14; ++c) r.m_est68r.REJETT(c) = 0;
  r.m_est68v.WOL1(18) *= 2000;
  flag = 13;
  tet_shell6_rebalance_pick(k, q, flag);
  EXPECT_EQ(flag, 0);
}

TEST_F(RebalanceTest, SecondScreeningRejectsTheConfigurationsOfInvalidTriangles) {
  // P3 and P5 drawn in past their neighbours' chords: triangles (2, 3, 4)
  // and (4, 5, 6) are inverted, every configuration holding one is out.
  auto p = polygon(6);
  p[2] = {0.3 * std::cos(2 * M_PI / 3), 0.3 * std::sin(2 * M_PI / 3)};
  p[4] = {0.3 * std::cos(4 * M_PI / 3), 0.3 * std::sin(4 * M_PI / 3)};
  shell(p);
  KernelRecord &r = tet_sd_record(k);
  ASSERT_LT(tet_shell6_rebalance_screen(k, m.coor.data(), 1, 2, ring.data()), 100);
  kint bound = -1;
  tet_pattern_search_step_c(k, bound);
  EXPECT_EQ(bound, 13);
  std::vector<kint> open;
  for (int c = 1; c <= 14; ++c)
    if (r.m_est68r.REJETT(c) == 0) open.push_back(c);
  EXPECT_EQ(open, (std::vector<kint>{1, 3, 5, 7, 10, 13}));
  // Everything rejected already: bound 0.
  for (int c = 1; c <= 14; ++c) r.m_est68r.REJETT(c) = 1;
  tet_pattern_search_step_c(k, bound);
  EXPECT_EQ(bound, 0);
}

TEST_F(RebalanceTest, SixElementPickKeepsTheEarlierOfEqualConfigurations) {
  // Only configurations 1 and 7 open; triangle 2, in both, is the worst by
  // far, so both score the same: the earlier stays, although 7 takes the
  // score kept from 1.
  shell(polygon(6));
  KernelRecord &r = tet_sd_record(k);
  ASSERT_LT(tet_shell6_screen(k, m.coor.data(), 1, 2, ring.data()), 100);
  for (int t = 1; t <= 20; ++t) r.m_est68v.WOL1(t) = r.m_est68v.WOL2(t) = t == 2 ? 0.01 : 1;
  for (int c = 1; c <= 14; ++c) r.m_est68r.REJETT(c) = c == 1 || c == 7 ? 0 : 1;
  r.m_compte.FACTOR = 1e9;
  kint flag = 13;
  tet_shell6_rebalance_pick(k, 1, flag);
  EXPECT_EQ(flag, 1);
}

}  // namespace
