// Metric reduction and interpolation of the 2D patch mesher.

#include <cmath>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"

namespace xotms_test {
namespace {

using Metrics = PatchMesher;

xotms_vertex vertex(double m11, double m12, double m22) {
  // Only the three metric terms are filled in; h and mdet keep their initial values, so a test
  // that needs them must set them itself.
  xotms_vertex v{};
  v.m11 = m11, v.m12 = m12, v.m22 = m22;
  return v;
}

// The three entries of out are the symmetric matrix in the order m11, m12, m22.
void expect_metric(const double *out, const xotms_vertex &v, double tolerance) {
  EXPECT_NEAR(out[0], v.m11, tolerance);
  EXPECT_NEAR(out[1], v.m12, tolerance);
  EXPECT_NEAR(out[2], v.m22, tolerance);
}

TEST_F(Metrics, EndsGiveTheEndMetrics) {
  const xotms_vertex a = vertex(4, 1, 3), b = vertex(1, -0.2, 9);
  for (int aniso : {1, 0}) {
    w->msh.aniso = aniso;
    for (int law : {0, 1}) {
      w->xo2d.metric_interpol = law;
      double out[3];
      xotms_interpolate_metric(w, &a, &b, out, 0);
      // With aniso 0 the off-diagonal term comes back as zero, while m11 and m22 still pass
      // through separately, here 4 and 3.
      expect_metric(out, aniso ? a : vertex(4, 0, 3), 1e-12);
      xotms_interpolate_metric(w, &a, &b, out, 1);
      expect_metric(out, aniso ? b : vertex(1, 0, 9), 1e-12);
      xotms_edge_point e{7, 0, 0, 0, 8};
      xotms_interpolate_edge_metric(w, &a, &b, &e, 1);
      EXPECT_NEAR(e.m22, 9, 1e-12);
      EXPECT_EQ(e.t, 7);  // t and h of the entry are left
      EXPECT_EQ(e.h, 8);
      if (!aniso) {
        EXPECT_EQ(e.m12, 0);
      }
    }
  }
}

TEST_F(Metrics, GeometricOnlyOutsideTheBand) {
  w->msh.aniso = 0;
  w->xo2d.metric_interpol = 1;
  struct Case {
    double ratio;
    bool geometric;
  };
  // The ratio is the size at b over the size at a, which is 1. The pair 0.83 and 0.84 brackets the
  // lower limit of the band, and 1.2 already lies outside it.
  for (const Case c : {Case{0.83, true}, Case{1.2, true}, Case{0.84, false}, Case{4, true}}) {
    const xotms_vertex a = vertex(1, 0, 1), b = vertex(1 / (c.ratio * c.ratio), 0, 1);
    double out[3];
    xotms_interpolate_metric(w, &a, &b, out, 0.5);
    const double h = 1 / std::sqrt(out[0]);
    // For ratio 4 the geometric rule gives 2 and the linear one 2.5. Even at 0.83 the two differ
    // by about 0.004, far more than the tolerance.
    EXPECT_NEAR(h, c.geometric ? std::sqrt(c.ratio) : (1 + c.ratio) / 2, 1e-12) << c.ratio;
    // Along an edge the sizes always vary linearly.
    xotms_edge_point e{};
    xotms_interpolate_edge_metric(w, &a, &b, &e, 0.5);
    EXPECT_NEAR(1 / std::sqrt(e.m11), (1 + c.ratio) / 2, 1e-12);
  }
  // Law 0 averages sizes 1 and 4 to 2.5, although their ratio is outside the band.
  w->xo2d.metric_interpol = 0;
  const xotms_vertex a = vertex(1, 0, 1), b = vertex(1 / 16.0, 0, 1);
  double out[3];
  xotms_midpoint_metric(w, &a, &b, out);
  EXPECT_NEAR(1 / std::sqrt(out[0]), 2.5, 1e-12);
}

TEST_F(Metrics, ProportionalMetricsTakeTheEqualBranch) {
  w->msh.aniso = 1;
  const xotms_vertex a = vertex(4, 1, 3);
  const double k = 9;
  const xotms_vertex b = vertex(4 * k, k, 3 * k);
  for (double t : {0.0, 0.3, 1.0}) {
    xotms_edge_point e{};
    xotms_interpolate_edge_metric(w, &a, &b, &e, t);
    // Since b is 9 times a, its sizes are a third of those of a, and f is the linear size factor.
    // At t = 0.3 it is 0.8, so m11 becomes 4 / 0.64 = 6.25.
    const double f = 1 + t * (1 / std::sqrt(k) - 1);
    EXPECT_NEAR(e.m11, 4 / (f * f), 1e-9) << t;
    EXPECT_NEAR(e.m12, 1 / (f * f), 1e-9) << t;
    EXPECT_NEAR(e.m22, 3 / (f * f), 1e-9) << t;
  }
  double s1[2], s2[2], p[2], q[2];
  const double A[3] = {4, 1, 3}, B[3] = {36, 9, 27};
  xotms_reduce_metric_pair(w, A, B, s1, s2, p, q);
  EXPECT_NEAR(s2[0], s1[0] / 3, 1e-12);
  // p and q are conjugate for the first metric.
  EXPECT_NEAR(A[0] * p[0] * q[0] + A[1] * (p[0] * q[1] + p[1] * q[0]) + A[2] * p[1] * q[1], 0, 1e-12);
}

TEST_F(Metrics, DistinctMetricsAreDiagonalisedTogether) {
  w->msh.aniso = 1;
  const double A[3] = {4, 1, 3}, B[3] = {1, -0.2, 9};
  double s1[2], s2[2], p[2], q[2];
  xotms_reduce_metric_pair(w, A, B, s1, s2, p, q);
  // Both products p·M·q must vanish for the same p and q, which shows that one basis diagonalises
  // both metrics.
  for (const double *M : {A, B})
    EXPECT_NEAR(M[0] * p[0] * q[0] + M[1] * (p[0] * q[1] + p[1] * q[0]) + M[2] * p[1] * q[1], 0, 1e-9);
  double lo = 0, hi = 0;
  // Eigenvalues 4 and 1 give sizes 1/sqrt(4) = 0.5 and 1.
  const xotms_vertex v = vertex(4, 0, 1);
  xotms_metric_sizes(&v, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 0.5);
  EXPECT_DOUBLE_EQ(hi, 1);
  // This matrix is singular, with eigenvalues 0 and 2, so the larger size has no finite value and
  // is reported as 1e38.
  const xotms_vertex flat = vertex(1, 1, 1);
  xotms_metric_sizes(&flat, &lo, &hi);
  EXPECT_EQ(hi, 1e38);
}

}  // namespace
}  // namespace xotms_test
