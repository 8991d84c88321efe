// The anisotropic mesher's metric algebra: roots of the characteristic
// cubic, eigen-decompositions and log-means, checked against matrices built
// by hand and against the definitions (M e = lambda e, orthonormal vectors).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>

#include "tetra/sizemap/saa/tet_aniso_metric.h"

namespace {

using namespace qv::tetra;
using Stored = std::array<double, 6>;  // m11, m12, m22, m13, m23, m33

struct Captured {
  std::string text;
  AnisoTrace trace() { return {[](void *d, const char *t) { static_cast<Captured *>(d)->text += t; }, this}; }
};


Stored stored_diag(double x, double y, double z) { return {x, 0, y, 0, 0, z}; }

// R diag(l) R^T for a rotation about the axis (1, 2, 3) by `angle`, stored.
Stored rotated(double l1, double l2, double l3, double angle) {
  const double n = std::sqrt(14.0), u[3] = {1 / n, 2 / n, 3 / n};
  const double c = std::cos(angle), s = std::sin(angle);
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = (i == j ? c : 0.0) + (1 - c) * u[i] * u[j];
  r[0][1] -= s * u[2], r[0][2] += s * u[1], r[1][0] += s * u[2];
  r[1][2] -= s * u[0], r[2][0] -= s * u[1], r[2][1] += s * u[0];
  const double l[3] = {l1, l2, l3};
  double m[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += r[i][k] * l[k] * r[j][k];
  return {m[0][0], m[0][1], m[1][1], m[0][2], m[1][2], m[2][2]};
}

std::array<double, 6> to_internal(const Stored &s) { return {s[0], s[1], s[3], s[2], s[4], s[5]}; }

void expect_near_metric(const Stored &a, const Stored &b, double tolerance) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "entry " << i;
}

TEST(AnisoCubic, RootKindsAndOrder) {
  struct Case {
    const char *name;
    double a, b, c;
    int kind;
    std::array<double, 3> roots;  // as placed: a double root first
  };
  const Case cases[] = {
      {"three distinct", -6, 11, -6, kRootsDistinct, {0, 0, 0}},
      {"double then simple", -5, 7, -3, kRootsDouble, {1, 1, 3}},  // (X-1)^2
      {"simple smaller than double", -7, 16, -12, kRootsDouble, {2, 2, 3}},  // (X-2)^2
      {"triple", -6, 12, -8, kRootsTriple, {2, 2, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double r[3];
    ASSERT_EQ(tet_aniso_cubic_roots(r, c.a, c.b, c.c), c.kind);
    if (c.kind == kRootsDistinct) {
      std::array<double, 3> sorted = {r[0], r[1], r[2]};
      std::sort(sorted.begin(), sorted.end());
      EXPECT_NEAR(sorted[0], 1, 1e-12);
      EXPECT_NEAR(sorted[1], 2, 1e-12);
      EXPECT_NEAR(sorted[2], 3, 1e-12);
    } else {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], c.roots[i], 1e-6) << i;
      EXPECT_EQ(r[0], r[1]);
    }
  }
}

TEST(AnisoCubic, FailuresWarnOnTheTraceOnlyAndNeverLoop) {
  Captured out;
  double r[3] = {7, 7, 7};
  // X^3 + X: P' has no real root.
  EXPECT_EQ(tet_aniso_cubic_roots(r, 0, 1, 0, out.trace()), kRootsFailed);
  EXPECT_NE(out.text.find("## WARNING Newton 1 : No real roots !"), std::string::npos);
  EXPECT_NE(out.text.find("delta = "), std::string::npos);
  // Non-finite coefficients fail at once, whatever they are.
  EXPECT_EQ(tet_aniso_cubic_roots(r, NAN, 1, 0), kRootsFailed);
  EXPECT_EQ(tet_aniso_cubic_roots(r, 0, INFINITY, 0), kRootsFailed);
  // X^3 - X^2 + X + 1 has one real root only.
  out.text.clear();
  EXPECT_EQ(tet_aniso_cubic_roots(r, -1, 1, 1, out.trace()), kRootsFailed);
  EXPECT_NE(out.text.find("## WARNING Newton"), std::string::npos);
}

TEST(AnisoEigen, DecompositionTable) {
  struct Case {
    const char *name;
    Stored m;
    std::array<double, 3> lambda;  // in place order
    bool axes;                     // identity eigenvectors expected
  };
  const Case cases[] = {
      {"diag(4,4,4): triple root", stored_diag(4, 4, 4), {4, 4, 4}, true},
      {"diag(1,4,4): double root 4 first", stored_diag(1, 4, 4), {4, 4, 1}, false},
      {"zero matrix", stored_diag(0, 0, 0), {0, 0, 0}, true},
      {"entries all below 1e-300", {1e-301, -5e-301, 2e-301, 9e-302, 0, 1e-301}, {0, 0, 0}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = to_internal(c.m);
    double lambda[3], v[9];
    ASSERT_EQ(tet_aniso_eigen_decompose(m.data(), lambda, v), 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lambda[i], c.lambda[i], 1e-9) << i;
    if (c.axes) {
      for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i], i % 4 == 0 ? 1.0 : 0.0) << i;
    }
  }
  // diag(1,4,4): e3 belongs to the simple root 1, the x axis.
  const auto m = to_internal(stored_diag(1, 4, 4));
  double lambda[3], v[9];
  ASSERT_EQ(tet_aniso_eigen_decompose(m.data(), lambda, v), 1);
  EXPECT_NEAR(std::fabs(v[6]), 1.0, 1e-12);
}

// Decomposes the stored metric and checks that the rebuilt matrix matches
// within `relative` of its largest entry; the vectors come back in v.
void expect_rebuilt(const Stored &s, double relative, double v[9]) {
  const auto m = to_internal(s);
  double lambda[3], back[6];
  ASSERT_EQ(tet_aniso_eigen_decompose(m.data(), lambda, v), 1);
  tet_aniso_rebuild_metric(lambda, v, back);
  double g = 0;
  for (double x : m) g = std::max(g, std::fabs(x));
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], m[i], relative * g) << i;
}

TEST(AnisoEigen, RotatedMetricsAreRebuiltAndTheirVectorsAreEigenvectors) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> scale(-6, 6), angle(0, 3);
  double v[9];
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    // Close eigenvalues cost the characteristic cubic digits: the random
    // draws get 1e-9, separated ones 1e-12 (below).
    expect_rebuilt(rotated(std::exp(scale(rng)), std::exp(scale(rng)), std::exp(scale(rng)), angle(rng)), 1e-9, v);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double dot = v[3 * i] * v[3 * j] + v[3 * i + 1] * v[3 * j + 1] + v[3 * i + 2] * v[3 * j + 2];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6);
      }
  }
  expect_rebuilt(rotated(9, 2, 0.25, 0.7), 1e-12, v);
}

TEST(AnisoEigen, NeedlesAndPancakesSurviveTheScaling) {
  // A metric of eigenvalues 1e8, 1, 1 (a needle) and 1, 1e-8, 1e-8.
  double v[9];
  for (const Stored &s : {rotated(1e8, 1, 1, 0.4), rotated(1, 1e-8, 1e-8, 1.1), rotated(1e6, 1e3, 1, 2.0)})
    expect_rebuilt(s, 1e-10, v);
}

TEST(AnisoEigen, AWrongRootKindIsRefusedWithItsMessage) {
  Captured out;
  const double m[6] = {1, 0, 0, 1, 0, 1}, l[3] = {1, 1, 1};
  double v[9];
  EXPECT_EQ(tet_aniso_eigenvectors(4, m, l, v, out.trace()), 0);
  EXPECT_EQ(out.text, "  ## ERROR: WRONG TYPE OF EIGENVALUES.\n");
}

TEST(AnisoMean, MeansOfKnownMetrics) {
  const double half[2] = {0.5, 0.5};
  const double e = std::exp(1.0);
  Stored r{};
  // Two equal metrics give the same one back.
  const Stored a = rotated(9, 2, 0.25, 0.7);
  ASSERT_TRUE(tet_aniso_metric_mean2(half, a.data(), a.data(), r.data()));
  expect_near_metric(r, a, 1e-12 * 9);
  // The mean of I and e^2 I is e I.
  const Stored i3 = stored_diag(1, 1, 1), e2 = stored_diag(e * e, e * e, e * e);
  ASSERT_TRUE(tet_aniso_metric_mean2(half, i3.data(), e2.data(), r.data()));
  expect_near_metric(r, stored_diag(e, e, e), 1e-12);
  // Three and four metrics: the geometric mean of the diagonals, also when
  // rotated alike.
  const Stored d1 = rotated(1, 4, 16, 0.3), d2 = rotated(4, 16, 1, 0.3), d3 = rotated(16, 1, 4, 0.3);
  const double third[3] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
  ASSERT_TRUE(tet_aniso_metric_mean3(third, d1.data(), d2.data(), d3.data(), r.data()));
  expect_near_metric(r, rotated(4, 4, 4, 0.3), 1e-11);
  const double quarter[4] = {0.25, 0.25, 0.25, 0.25};
  const Stored d4 = rotated(4, 4, 4, 0.3);
  ASSERT_TRUE(tet_aniso_metric_mean4(quarter, d1.data(), d2.data(), d3.data(), d4.data(), r.data()));
  expect_near_metric(r, rotated(4, 4, 4, 0.3), 1e-11);
  // A weight of one gives that metric.
  const double one[2] = {1.0, 0.0};
  ASSERT_TRUE(tet_aniso_metric_mean2(one, d1.data(), d2.data(), r.data()));
  expect_near_metric(r, d1, 1e-11);
}

TEST(AnisoMean, InputsComeBackUnchangedAndTheResultMayBeAnInput) {
  const double w[3] = {0.2, 0.3, 0.5};
  Stored m1 = rotated(3, 1, 0.5, 0.2), m2 = rotated(2, 8, 1, 1.3), m3 = stored_diag(1, 2, 3);
  const Stored k1 = m1, k2 = m2, k3 = m3;
  Stored wrapped{}, in_place{};
  ASSERT_TRUE(tet_aniso_metric_mean3(w, m1.data(), m2.data(), m3.data(), wrapped.data()));
  EXPECT_EQ(m1, k1);
  EXPECT_EQ(m2, k2);
  EXPECT_EQ(m3, k3);
  ASSERT_TRUE(tet_aniso_metric_mean3_inplace(w, m1.data(), m2.data(), m3.data(), in_place.data()));
  EXPECT_EQ(m1, k1);
  EXPECT_EQ(m2, k2);
  EXPECT_EQ(m3, k3);
  EXPECT_EQ(wrapped, in_place);
  // The result written over the first input.
  ASSERT_TRUE(tet_aniso_metric_mean3_inplace(w, m1.data(), m2.data(), m3.data(), m1.data()));
  EXPECT_EQ(m1, wrapped);
  EXPECT_EQ(m2, k2);
}

TEST(AnisoMean, FailuresLeaveTheResultAsItWas) {
  const double half[2] = {0.5, 0.5};
  const Stored good = stored_diag(1, 2, 3);
  const Stored tiny = stored_diag(1, 1e-120, 1);
  const Stored indefinite = stored_diag(1, -2, 1);
  const Stored nan_metric = {1, NAN, 1, 0, 0, 1};
  const double big = std::exp(700.0);
  const Stored huge = stored_diag(big, big, big);
  struct Case {
    const char *name;
    Stored first, second;
  };
  const Case cases[] = {
      {"an eigenvalue of 1e-120", good, tiny},
      {"a negative eigenvalue", good, indefinite},
      {"a failed decomposition", good, nan_metric},
      {"a mean whose exponent is 700", huge, huge},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stored r = {7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(tet_aniso_metric_mean2(half, c.first.data(), c.second.data(), r.data()));
    EXPECT_EQ(r, (Stored{7, 7, 7, 7, 7, 7}));
  }
}

}  // namespace
