// Metric algebra: sizes along directions, tensors both ways, cubic roots,
// bounds, intersection, curve directions, (u,v) pull-backs and the mean
// inverse size.

#include <algorithm>
#include <cmath>

#include "testing/capture.h"
#include "plexura/tests/sizing_fixture.h"

using namespace sizing_test;

namespace {

pxr_metric make(const float d1[3], const float d2[3], float h1, float h2, float h3) {
  pxr_metric m{};
  std::copy(d1, d1 + 3, m.d1);
  std::copy(d2, d2 + 3, m.d2);
  m.h1 = h1, m.h2 = h2, m.h3 = h3;
  return m;
}

constexpr float kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// The user order M11, M21, M22, M31, M32, M33 from a tensor.
void user_order(const pxr_metric_tensor &t, float out[6]) {
  out[0] = t.m11, out[1] = t.m12, out[2] = t.m22, out[3] = t.m13, out[4] = t.m23, out[5] = t.m33;
}

pxr_settings bounds(double lo, double hi, double inverse_ratio) {
  pxr_settings s{};
  s.min_size = lo;
  s.max_size = hi;
  s.inverse_anisotropic_ratio = inverse_ratio;
  return s;
}

}  // namespace

TEST(Metric, SizeAlongDirections) {
  const pxr_metric flat = make(kX, kY, 5, 5, 1);
  for (const double v : {0.0, 0.3, 1.0}) {
    const double dir[3] = {v, 1 - v, std::sqrt(v)};
    EXPECT_EQ(pxr_metric_size_along(flat, dir), 5);  // isotropic whatever the normal size
  }
  const pxr_metric aniso = make(kX, kY, 1, 2, 4);
  const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1}, twice_y[3] = {0, 2, 0};
  EXPECT_DOUBLE_EQ(pxr_metric_size_along(aniso, x), 1);
  EXPECT_DOUBLE_EQ(pxr_metric_size_along(aniso, z), 4);
  EXPECT_DOUBLE_EQ(pxr_metric_size_along(aniso, twice_y), 1);  // divided by |v|
  const double diagonal[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
  EXPECT_NEAR(pxr_metric_size_along(aniso, diagonal), 1 / std::sqrt(0.5 + 0.5 / 4), 1e-7);
}

TEST(Metric, ZeroSizeAnswersZeroWithAWarning) {
  const pxr_metric broken = make(kX, kY, 1, 2, 0);
  const double x[3] = {1, 0, 0};
  qv_test::StdoutCapture capture;
  const double h = pxr_metric_size_along(broken, x);
  const std::string out = capture.finish();
  EXPECT_EQ(h, 0);
  EXPECT_EQ(out, "Warning, wrong anisotropic definition\n");
  pxr_metric_tensor t{};
  EXPECT_EQ(pxr_metric_to_tensor(broken, &t), -1);
}

TEST(Metric, TensorsBothWays) {
  // diag(4): directions x and y, sizes 1/2.
  const float four[6] = {4, 0, 4, 0, 0, 4};
  pxr_metric m{};
  ASSERT_EQ(pxr_metric_from_tensor(four, &m), 0);
  EXPECT_EQ(std::vector<float>(m.d1, m.d1 + 3), std::vector<float>(kX, kX + 3));
  EXPECT_EQ(std::vector<float>(m.d2, m.d2 + 3), std::vector<float>(kY, kY + 3));
  EXPECT_FLOAT_EQ(m.h1, 0.5f);
  EXPECT_FLOAT_EQ(m.h3, 0.5f);
  // Coefficients below 5e-6 keep x, y and the diagonal's sizes.
  const float tiny[6] = {4e-6f, 1e-7f, 1e-6f, 0, 0, 2.5e-7f};
  ASSERT_EQ(pxr_metric_from_tensor(tiny, &m), 0);
  EXPECT_EQ(m.d1[0], 1);
  EXPECT_EQ(m.d2[1], 1);
  EXPECT_NEAR(m.h1, 500, 1e-3);
  EXPECT_NEAR(m.h2, 1000, 1e-2);
  EXPECT_NEAR(m.h3, 2000, 1e-2);
  // Zero or negative eigenvalues fail, with or without off-diagonal terms.
  const float singular[6] = {4, 0, 0, 0, 0, 4};
  const float indefinite[6] = {1, 2, 1, 0, 0, 1};  // eigenvalues 3, -1, 1
  EXPECT_EQ(pxr_metric_from_tensor(singular, &m), -1);
  EXPECT_EQ(pxr_metric_from_tensor(indefinite, &m), -1);

  // Round trip through a rotated metric: the same sizes, the same axes.
  const double c = std::cos(0.6), s = std::sin(0.6);
  const float d1[3] = {static_cast<float>(c), static_cast<float>(s), 0};
  const float d2[3] = {static_cast<float>(-s * 0.8), static_cast<float>(c * 0.8), 0.6f};
  const pxr_metric rotated = make(d1, d2, 0.5f, 2, 3);
  pxr_metric_tensor t{};
  ASSERT_EQ(pxr_metric_to_tensor(rotated, &t), 0);
  float user[6];
  user_order(t, user);
  pxr_metric back{};
  ASSERT_EQ(pxr_metric_from_tensor(user, &back), 0);
  std::vector<float> sizes = {back.h1, back.h2, back.h3};
  std::sort(sizes.begin(), sizes.end());
  EXPECT_NEAR(sizes[0], 0.5, 1e-5);
  EXPECT_NEAR(sizes[1], 2, 1e-4);
  EXPECT_NEAR(sizes[2], 3, 1e-4);
  // Every recovered direction measures its own size in the original.
  const float *dirs[2] = {back.d1, back.d2};
  const float hs[2] = {back.h1, back.h2};
  for (int k = 0; k < 2; ++k) {
    const double v[3] = {dirs[k][0], dirs[k][1], dirs[k][2]};
    EXPECT_NEAR(pxr_metric_size_along(rotated, v), hs[k], 1e-4);
  }
}

TEST(Metric, CubicRoots) {
  struct Case {
    double roots[3];
    int kind;
  } cases[] = {{{1, 2, 3}, 1}, {{1, 1, 3}, 2}, {{2, 2, 2}, 3}};
  for (const Case &k : cases) {
    const double *r = k.roots;
    // (x - r0)(x - r1)(x - r2) as (c, b, a).
    const double coefficients[3] = {-r[0] * r[1] * r[2], r[0] * r[1] + r[0] * r[2] + r[1] * r[2],
                                    -(r[0] + r[1] + r[2])};
    double found[3];
    ASSERT_EQ(pxr_cubic_roots(coefficients, found), k.kind) << r[0] << r[1] << r[2];
    std::vector<double> a(found, found + 3), b(r, r + 3);
    std::sort(a.begin(), a.end());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-9);
  }
  // x^3 + x + 1: one real root only.
  const double none[3] = {1, 1, 0};
  double roots[3];
  EXPECT_EQ(pxr_cubic_roots(none, roots), 0);
}

TEST(Metric, BoundClampsThenLimitsTheRatio) {
  pxr_metric m = make(kX, kY, 1, 10, 10);
  pxr_metric_bound(bounds(1, 10, 0.25), &m);
  EXPECT_EQ(m.h1, 1);
  EXPECT_EQ(m.h2, 4);
  EXPECT_EQ(m.h3, 4);
  m = make(kX, kY, 0.5f, 20, 10);
  pxr_metric_bound(bounds(1, 10, 0), &m);
  EXPECT_EQ(m.h1, 1);
  EXPECT_EQ(m.h2, 10);
  EXPECT_EQ(m.h3, 10);
}

TEST(Metric, IntersectionKeepsTheFirstDirections) {
  const pxr_settings s = bounds(0, 100, 0);
  pxr_metric iso{};
  pxr_metric_set_iso(&iso, 2);
  const pxr_metric b = make(kY, kZ, 1, 3, 3);  // 1 along y, 3 along z and x
  pxr_metric out{};
  ASSERT_EQ(pxr_metric_intersect(s, iso, b, &out), 0);
  EXPECT_EQ(out.d1[0], 1);
  EXPECT_EQ(out.d2[1], 1);
  EXPECT_EQ(out.h1, 2);  // along x: min(2, 3)
  EXPECT_EQ(out.h2, 1);  // along y
  EXPECT_EQ(out.h3, 2);
  const pxr_metric a = make(kX, kY, 1, 3, 3);
  ASSERT_EQ(pxr_metric_intersect(s, iso, a, &out), 0);
  EXPECT_EQ(out.h1, 1);
  EXPECT_EQ(out.h2, 2);
  EXPECT_EQ(out.h3, 2);
  // Swapped: b's directions survive; the output may alias an input.
  pxr_metric swapped = b;
  ASSERT_EQ(pxr_metric_intersect(s, swapped, iso, &swapped), 0);
  EXPECT_EQ(swapped.d1[1], 1);
  EXPECT_EQ(swapped.d2[2], 1);
  EXPECT_EQ(swapped.h1, 1);
  EXPECT_EQ(swapped.h2, 2);
  EXPECT_EQ(swapped.h3, 2);
  // The ratio applies, the min/max clamp does not.
  const pxr_settings ratio = bounds(5, 6, 0.5);
  ASSERT_EQ(pxr_metric_intersect(ratio, a, a, &out), 0);
  EXPECT_EQ(out.h1, 1);
  EXPECT_EQ(out.h2, 2);
}

TEST(Metric, MeanInverseSize) {
  EXPECT_NEAR(pxr_log_mean_inverse_size(1, std::exp(1.0f)), 1 / (std::exp(1.0) - 1.0), 1e-7);
  EXPECT_DOUBLE_EQ(pxr_log_mean_inverse_size(0.25f, 0.25f), 4);
  EXPECT_NEAR(pxr_log_mean_inverse_size(2, 8), std::log(4.0) / 6, 1e-7);
  EXPECT_FLOAT_EQ(pxr_lerp(2, 6, 0.25f), 3);
}

TEST_F(SizingTest, UvMetricsFromSizes) {
  cad_test::Cylinder cylinder{2};
  pxr_face &f = single_face(cad_test::cylinder_surface, &cylinder, 0, 6, -1, 1);
  const double uv[2] = {0.5, 0};
  double out[3];
  ASSERT_EQ(pxr_uv_metric_from_iso_size(&f, 0, uv, out, 0), 0);
  EXPECT_EQ(out[0], 1e38);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 1e38);
  // |Su| = 2, |Sv| = 1: a size of 0.5 is 1/4 of a turn's parameter, 1/2 of v.
  for (int robust : {0, 1}) {
    ASSERT_EQ(pxr_uv_metric_from_iso_size(&f, robust, uv, out, 0.5f), 0);
    EXPECT_NEAR(out[0], 16, 1e-12);
    EXPECT_NEAR(out[1], 0, 1e-12);
    EXPECT_NEAR(out[2], 4, 1e-12);
  }
  // 0.5 in the tangent plane, 0.1 across the surface (no part in (u,v)).
  const float along_u[3] = {static_cast<float>(-std::sin(0.5)), static_cast<float>(std::cos(0.5)), 0};
  const pxr_metric m = make(along_u, kZ, 0.5f, 0.5f, 0.1f);
  pxr_metric_tensor t{};
  ASSERT_EQ(pxr_metric_to_tensor(m, &t), 0);
  ASSERT_EQ(pxr_uv_metric_from_3d_metric(&f, 1, uv, t, out), 0);
  EXPECT_NEAR(out[0], 16, 1e-5);
  EXPECT_NEAR(out[2], 4, 1e-5);
}

TEST_F(SizingTest, UvMetricFallBacksWhenTheSurfaceFails) {
  cad_test::Cylinder cylinder{2};
  Recorded recorded{cad_test::cylinder_surface, &cylinder};
  pxr_face &f = single_face(Recorded::eval, &recorded, 0, 6, -1, 1);
  recorded.status = -3;
  const double uv[2] = {0.5, 0};
  double out[3];
  ASSERT_EQ(pxr_uv_metric_from_iso_size(&f, 0, uv, out, 0.5f), 0);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[2], 4);
  pxr_metric_tensor t{1, 0, 0, 1, 0, 1};
  ASSERT_EQ(pxr_uv_metric_from_3d_metric(&f, 1, uv, t, out), 0);
  EXPECT_EQ(out[0], 1e38);
  EXPECT_EQ(out[2], 1e38);
}

TEST_F(SizingTest, CurveDirectionsFollowTheSupportPolyline) {
  // A polyline with a run of coincident points in the middle.
  const double t[5] = {0, 1, 2, 3, 4};
  const double xyz[15] = {0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 2, 2, 2};
  const double lengths[5] = {0, std::sqrt(2.0), std::sqrt(2.0), std::sqrt(2.0), std::sqrt(2.0) + std::sqrt(6.0)};
  pxr_wire wire{};
  wire.t = const_cast<double *>(t);
  wire.xyz = const_cast<double *>(xyz);
  wire.lengths = const_cast<double *>(lengths);
  wire.support_count = 5;
  double d[3], length = 0;
  ASSERT_EQ(pxr_line_tangent_at_t(nullptr, &wire, d, 0.5, &length), 0);
  EXPECT_NEAR(d[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(length, std::sqrt(2.0), 1e-15);
  // Inside the run: widened to the nearest non-empty chord.
  ASSERT_EQ(pxr_line_tangent_at_t(nullptr, &wire, d, 2.5, &length), 0);
  EXPECT_NEAR(length, std::sqrt(6.0), 1e-12);  // p4 - p1
  ASSERT_EQ(pxr_line_tangent_at_abscissa(nullptr, &wire, d, 2, &length), 0);
  EXPECT_NEAR(d[2], 2 / std::sqrt(6.0), 1e-12);
  pxr_metric m{};
  ASSERT_EQ(pxr_curve_metric_directions(nullptr, &wire, &m, 3.5), 0);
  EXPECT_NEAR(m.d1[0], 1 / std::sqrt(6.0), 1e-7);
  EXPECT_EQ(m.d2[0], 0);
  EXPECT_NEAR(m.d1[1] * m.d2[1] + m.d1[2] * m.d2[2], 0, 1e-7);
  // All points coincident: no tangent.
  const double same[15] = {};
  wire.xyz = const_cast<double *>(same);
  EXPECT_EQ(pxr_line_tangent_at_t(nullptr, &wire, d, 1, &length), -1);
  EXPECT_EQ(pxr_curve_metric_directions(nullptr, &wire, &m, 1), -1);
  // A degenerated face-edge, or no curve: x and y.
  pxr_face_edge edge{};
  edge.flags = kPxrEdgeDegenerate;
  ASSERT_EQ(pxr_curve_metric_directions(&edge, nullptr, &m, 0), 0);
  EXPECT_EQ(m.d1[0], 1);
  EXPECT_EQ(m.d2[1], 1);
}
