// Scoring the removal of an edge through its shell of three to six
// elements.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_edge_removal.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// A = 1 at (0, 0, -h), B = 2 at (0, 0, h), the ring 3..n+2 evenly on the
// unit circle, counter-clockwise: every (Ri, A, B, Ri+1) is positive.
TestMesh ring_shell(int n, double h) {
  TestMesh m;
  m.add_vertex(0, 0, -h);
  m.add_vertex(0, 0, h);
  for (int i = 0; i < n; ++i) m.add_vertex(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 0);
  return m;
}

struct EdgeRemovalTest : tetra_test::ShellTest<30> {
  TestMesh m;
  std::vector<kint> ring;
  // The wanted-edge table: chains keyed by the vertex sum.
  std::vector<kint> eent, ehead = std::vector<kint>(64, 0);

  void SetUp() override {
    ShellTest::SetUp();
    tet_sd_record(k).m_regene.POSSIB = 0;
  }
  void shell(int n, double h) {
    m = ring_shell(n, h);
    ring.clear();
    for (int i = 0; i < n; ++i) ring.push_back(3 + i);
  }
  void want(kint a, kint b) {
    eent.push_back(std::min(a, b));
    eent.push_back(ehead[a + b - 1]);
    ehead[a + b - 1] = static_cast<kint>(eent.size() / 2);
  }
  void put(int slot, kint v) {
    auto &c = tet_sd_record(k).m_c5shap;
    const double *p = &m.coor[3 * (v - 1)];
    double *x[] = {&c.XS1, &c.XS2, &c.XS3, &c.XS4, &c.XS5}, *y[] = {&c.YS1, &c.YS2, &c.YS3, &c.YS4, &c.YS5},
           *z[] = {&c.ZS1, &c.ZS2, &c.ZS3, &c.ZS4, &c.ZS5};
    *x[slot - 1] = p[0], *y[slot - 1] = p[1], *z[slot - 1] = p[2];
  }
  // Pair score of the ring triangle (x, y, z) between A and B.
  double score(kint x, kint y, kint z) {
    put(1, 1), put(2, 2), put(3, x), put(5, z), put(4, y);
    return tet_face_pair_inverse_quality(k, x, z, y, 1, 2);
  }
  // Worst of the three elements of a three-shell.
  double quality3() {
    put(1, 1), put(2, 2), put(3, ring[0]), put(4, ring[1]), put(5, ring[2]);
    return std::min(tet_edge_ring_quality_2(k), tet_edge_ring_quality_1(k));
  }
  kint eval3(double f = 1) {
    kint flag = -1;
    tet_eval_edge_removal_3(k, m.coor.data(), ring.data(), 1, 2, f, flag);
    return flag;
  }
  kint eval4(double f = 1) {
    kint result = -1;
    tet_eval_edge_removal_4(k, eent.data(), ehead.data(), 64, nullptr, m.coor.data(), ring.data(), 1, 2, f,
                            result);
    return result;
  }
  kint eval(kint &config, double f = 1) {
    kint flag = -1;
    auto *evaluate = ring.size() == 5 ? tet_eval_edge_removal_5 : tet_eval_edge_removal_6;
    evaluate(k, eent.data(), ehead.data(), 64, nullptr, m.coor.data(), ring.data(), 1, 2, f, config, flag);
    return flag;
  }
  // Ring position i as a vertex number.
  kint R(int i) const { return ring[(i - 1) % ring.size()]; }
  double ear(int i) { return score(R(i), R(i + 1), R(i + 2)); }
  // Worst current element.
  double quality() {
    double q = 1e300;
    for (int i = 1; i <= static_cast<int>(ring.size()); ++i) {
      put(1, 1), put(2, 2), put(3, R(i)), put(4, R(i + 1)), put(5, R(i + 2));
      q = std::min(q, tet_edge_ring_quality_2(k));
    }
    return q;
  }
  // Ring position i pulled toward the axis.
  void pull(int i, double radius) {
    double *p = &m.coor[3 * (R(i) - 1)];
    const double scale = radius / std::hypot(p[0], p[1]);
    p[0] *= scale, p[1] *= scale;
  }
};

TEST_F(EdgeRemovalTest, RingMeasuresScoreTheRegularElement) {
  // (S1, S2, S5, S3) regular: 1/(2 sqrt 6); mirrored, its negative.
  m = TestMesh();
  m.add_vertex(1, 1, 1), m.add_vertex(1, -1, -1), m.add_vertex(-1, 1, -1), m.add_vertex(-1, -1, 1);
  put(1, 1), put(2, 2), put(5, 3), put(3, 4);
  const double regular = 1 / (2 * std::sqrt(6.0));
  const double q = tet_edge_ring_quality_1(k);
  EXPECT_NEAR(std::fabs(q), regular, 1e-15);
  put(5, 4), put(3, 3);
  EXPECT_NEAR(tet_edge_ring_quality_1(k), -q, 1e-15);
}

TEST_F(EdgeRemovalTest, ThreeElementShells) {
  const struct {
    double h, q0, score;
    kint flag;
  } cases[] = {{3, 0.038429, 0.133943, 1}, {0.5, 0.112372, 0.119573, 1}, {0.3, 0.093171, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.h);
    shell(3, c.h);
    EXPECT_NEAR(quality3(), c.q0, 5e-7);
    if (c.flag) {
      EXPECT_NEAR(score(3, 4, 5), c.score, 5e-7);
    }
    EXPECT_EQ(eval3(), c.flag);
  }
  // The first new element at h = 0.3 measures 0.079958: the cut score
  // stops there.
  shell(3, 0.3);
  put(1, 1), put(2, 2), put(3, 3), put(5, 5), put(4, 4);
  EXPECT_NEAR(-tet_face_pair_inverse_quality_cut(k, 3, 5, 4, 1, 2, 0.093171), 0.079958, 5e-7);
  // The three-element evaluator ignores ABSOLU.
  tet_sd_record(k).m_contr4.ABSOLU = 0.2;
  shell(3, 3);
  EXPECT_EQ(eval3(), 1);
}

TEST_F(EdgeRemovalTest, ThreeElementThresholdIsStrict) {
  shell(3, 3);
  const double s = score(3, 4, 5), q0 = quality3();
  EXPECT_EQ(eval3(q0 / s), 0);  // the bar equals the score
  EXPECT_EQ(eval3(q0 / s * 1.0000001), 1);
}

TEST_F(EdgeRemovalTest, FourElementShells) {
  shell(4, 1);  // the regular octahedron: no better than it is
  EXPECT_EQ(eval4(), 0);
  shell(4, 2);
  EXPECT_NEAR(score(3, 4, 5), 0.149071, 5e-7);
  EXPECT_EQ(eval4(), 1);  // equal scores keep the first diagonal
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 0);
  tet_sd_record(k).m_contr4.ABSOLU = 0.2;
  EXPECT_EQ(eval4(), 0);
}

TEST_F(EdgeRemovalTest, FourElementShellWithAnInvertedDiagonal) {
  m = ring_shell(4, 2);
  const double ring_points[4][3] = {{1, -0.5, 0}, {0, 1, 0}, {-1, -0.5, 0}, {0, -0.3, 0}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m.coor[3 * (2 + i) + j] = ring_points[i][j];
  ring = {3, 4, 5, 6};
  EXPECT_EQ(eval4(), 2);
}

TEST_F(EdgeRemovalTest, FourElementWantedDiagonals) {
  // Pull R1 and R3 toward the axis: R2R4 scores worse than R1R3 but passes
  // the relaxed bar.
  shell(4, 2);
  m.coor[3 * 2] = 0.8, m.coor[3 * 4] = -0.8;
  const double s1 = std::min(score(3, 4, 5), score(3, 5, 6)), s2 = std::min(score(3, 4, 6), score(4, 5, 6));
  ASSERT_GT(s1, s2);
  EXPECT_EQ(eval4(), 1);
  want(4, 6);
  EXPECT_EQ(eval4(), 2);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 1);

  // A wanted first diagonal is taken at once.
  eent.clear(), ehead.assign(64, 0);
  tet_sd_record(k).m_regene.POSSIB = 0;
  want(3, 5);
  EXPECT_EQ(eval4(), 1);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 1);
  EXPECT_EQ(tet_sd_record(k).m_areski.IEX1 + tet_sd_record(k).m_areski.IEX2, 8);  // R2R4 never looked up
}

TEST_F(EdgeRemovalTest, SixElementShellTakesTheFirstOfEqualConfigurations) {
  shell(6, 3);
  EXPECT_NEAR(quality(), 0.047466, 5e-7);
  EXPECT_NEAR(ear(1), 0.066370, 5e-7);
  kint config = -1;
  EXPECT_EQ(eval(config), 1);
  EXPECT_EQ(config, 1);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 0);
}

TEST_F(EdgeRemovalTest, SixElementTriangleRuledOutByTheStricterBarStaysOut) {
  // The ear (R1, R2, R3) thin: scored by configuration 1 against the plain
  // bar it fails, so 3 and 7 (holding it and the wanted R3R5) are skipped;
  // configuration 5 has R3R5 and takes its triangles at the relaxed bar.
  shell(6, 3);
  pull(2, 0.6);
  const double theta = ear(1) * 1.5;
  ASSERT_GT(ear(1), theta / 5);
  want(R(3), R(5));
  kint config = -1;
  EXPECT_EQ(eval(config, quality() / theta), 1);
  EXPECT_EQ(config, 5);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 1);
}

TEST_F(EdgeRemovalTest, FiveElementFans) {
  shell(5, 3);
  kint config = -1;
  EXPECT_EQ(eval(config), 1);  // the five fans tie up to rounding

  // A thin ear (R1, R2, R3) above ABSOLU but below the bar rejects fan 1
  // only; fan 3 holds it too and is taken for its wanted diagonal R3R5.
  pull(2, 0.6);
  const double theta = ear(1) * 1.5, f = quality() / theta;
  want(R(3), R(5));
  EXPECT_EQ(eval(config, f), 1);
  EXPECT_EQ(config, 3);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 1);

  // Not above ABSOLU, it rules out fans 1 and 3 both: the next fan with
  // R3R5, fan 5, is taken.
  tet_sd_record(k).m_contr4.ABSOLU = ear(1);
  EXPECT_EQ(eval(config, f), 1);
  EXPECT_EQ(config, 5);
}

TEST_F(EdgeRemovalTest, AbsoluteFloorRefusesEveryLargerShell) {
  tet_sd_record(k).m_contr4.ABSOLU = 0.2;
  for (int n : {4, 5, 6}) {
    SCOPED_TRACE(n);
    shell(n, 3);
    kint config = -1;
    EXPECT_EQ(n == 4 ? eval4() : eval(config), 0);
  }
}

TEST_F(EdgeRemovalTest, InvalidTrianglesLeaveNoConfiguration) {
  // Every ring vertex but R1 and R4 folded onto the axis plane through
  // them: no triangle separates A from B.
  for (int n : {5, 6}) {
    SCOPED_TRACE(n);
    shell(n, 3);
    for (int i = 1; i <= n; ++i) m.coor[3 * (R(i) - 1) + 2] = 3.5;
    kint config = -1;
    EXPECT_EQ(eval(config), 0);
  }
}

struct MetricRemovalTest : EdgeRemovalTest {
  void SetUp() override {
    EdgeRemovalTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_areani.C1ANI = r.m_areani.C2ANI = r.m_areani.C3ANI = 1;
    r.m_armani.ARE1 = r.m_armani.ARE2 = 0;
  }
  kint metric4(double f, const kint *seg = nullptr) {
    const kint ab[2] = {1, 2};
    kint result = -1;
    tet_eval_edge_removal_metric_4(k, eent.data(), ehead.data(), 64, nullptr, m.coor.data(), 1, 2, ring.data(),
                                   seg ? seg : ab, f, result);
    return result;
  }
  kint metric5(double f, kint &config) {
    kint flag = -1;
    tet_eval_edge_removal_metric_5(k, eent.data(), ehead.data(), 64, nullptr, m.coor.data(), ring.data(), 1, 2, f,
                                   config, flag);
    return flag;
  }
  // Metric edge measure of (a, b, c, d) in the metric of AB.
  double measure(kint a, kint b, kint c, kint d) {
    tet_edge_metric_cached(k, m.coor.data(), 1, 2);
    const kint v[4] = {a, b, c, d};
    double sum = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        sum += tet_metric_length2(k, &m.coor[3 * (v[i] - 1)], &m.coor[3 * (v[j] - 1)]);
    return sum * std::sqrt(sum) / tet_orient4_sorted(k, m.coor.data(), a, b, c, d);
  }
};

TEST_F(MetricRemovalTest, FourElementShells) {
  const struct {
    double h, shell, removal;
    kint at_one, at_two_and_a_half;
  } cases[] = {{0.3, 134.415379, 291.931477, 0, 1}, {3, 0.531548, 0.180749, 1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.h);
    shell(4, c.h);
    tet_sd_record(k).m_armani.ARE1 = 0;  // a new shell on the same vertex numbers
    // The reference digits were taken in single precision: exact values
    // differ from them by about 1e-5 relative (0.5315412 for 0.531548).
    EXPECT_NEAR(measure(1, 2, R(1), R(2)), c.shell, 2e-5 * c.shell);
    EXPECT_NEAR(measure(R(1), R(3), R(2), 1), c.removal, 2e-5 * c.removal);
    EXPECT_EQ(metric4(1), c.at_one);
    EXPECT_EQ(metric4(2.5), c.at_two_and_a_half);
  }
  // The bar is not strict.
  shell(4, 0.3);
  tet_sd_record(k).m_armani.ARE1 = 0;
  EXPECT_EQ(metric4(measure(R(1), R(3), R(2), 1) / measure(1, 2, R(1), R(2))), 1);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 0);
}

TEST_F(MetricRemovalTest, FourElementWantedDiagonalIsTakenWithoutRelief) {
  shell(4, 3);
  want(R(2), R(4));
  EXPECT_EQ(metric4(1), 2);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 1);
  // Not acceptable, it is not taken.
  tet_sd_record(k).m_regene.POSSIB = 0;
  shell(4, 0.3);
  tet_sd_record(k).m_armani.ARE1 = 0;
  EXPECT_EQ(metric4(1), 0);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 0);
}

TEST_F(MetricRemovalTest, MetricRebuiltOnlyForAnotherEdge) {
  shell(4, 3);
  KernelRecord &r = tet_sd_record(k);
  metric4(1);
  EXPECT_EQ(r.m_armani.ARE1, 1);
  EXPECT_EQ(r.m_armani.ARE2, 2);
  r.m_armani.MAT11 += 0.25;  // marks the stored metric
  const double marked = r.m_armani.MAT11;
  metric4(1);
  EXPECT_EQ(r.m_armani.MAT11, marked);
  const kint seg[2] = {5, 3};
  metric4(1, seg);
  EXPECT_EQ(r.m_armani.ARE1, 3);
  EXPECT_EQ(r.m_armani.ARE2, 5);
}

TEST_F(MetricRemovalTest, FiveElementFans) {
  kint config = -1;
  shell(5, 0.3);
  EXPECT_EQ(metric5(1, config), 0);
  EXPECT_EQ(metric5(2.5, config), 0);

  shell(5, 3);
  tet_sd_record(k).m_armani.ARE1 = 0;
  EXPECT_EQ(metric5(1, config), 1);
  // Fan 2 wanted: taken at once although fan 1 is acceptable too.
  want(R(2), R(4));
  EXPECT_EQ(metric5(1, config), 1);
  EXPECT_EQ(config, 2);
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 1);
}

}  // namespace
