// Size kernels and metric algebra, checked against direct matrix products.

#include <cmath>
#include <random>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

// v^T M v for a packed symmetric tensor.
double quad(const double M[6], const double v[3]) {
  // Entries are packed as 00, 01, 02, 11, 12, 22, so each off-diagonal one stands for two places
  // of the matrix and counts twice.
  return M[0] * v[0] * v[0] + M[3] * v[1] * v[1] + M[5] * v[2] * v[2] +
         2 * (M[1] * v[0] * v[1] + M[2] * v[0] * v[2] + M[4] * v[1] * v[2]);
}

// The first values follow 2 sqrt(d (2r - d)) for the arguments r = 1 and d: d = 0.1 gives 2
// sqrt(0.19) = 0.8718. At d = 3 the root would be of a negative number, and 2 d = 6 is expected
// instead.
TEST_F(OndrelCore, ChordSizes) {
  w->xos.hgeomax = 7;
  EXPECT_NEAR(pxr_chord_size(w, 1, 0.1), 0.8718, 1e-4);
  EXPECT_EQ(pxr_chord_size(w, 1, 1), 2);
  EXPECT_EQ(pxr_chord_size(w, 1, 3), 6);
  // A zero or negative distance gives no chord, so the size falls back to hgeomax.
  EXPECT_EQ(pxr_chord_size(w, 1, 0), 7);
  EXPECT_EQ(pxr_chord_size(w, 1, -1), 7);
}

// Sizes 1 along x and 4 along y become the entries 1 and 1/16, the inverse squares; the third
// direction comes out with size 1, not 4.
TEST_F(OndrelCore, AnisotropicRecord) {
  pxr_aniso_size r{{1, 0, 0}, {0, 1, 0}, 0, 0, 1, 4};
  double M[6];
  pxr_aniso_metric_tensor(&r, M);
  const double want[6] = {1, 0, 0, 1.0 / 16, 0, 1};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(M[k], want[k]) << k;
  const double y[3] = {0, 1, 0};
  EXPECT_DOUBLE_EQ(pxr_aniso_size_along(&r, y), 4);

  // A tilted frame: the record's length equals the tensor's quadratic form.
  const double c = std::cos(0.3), s = std::sin(0.3);
  pxr_aniso_size t{{c, s, 0}, {-s, c, 0}, 0, 0, 0.5, 3};
  pxr_aniso_metric_tensor(&t, M);
  const double v[3] = {0.7, -1.1, 0.4};
  EXPECT_NEAR(pxr_aniso_length2(&t, v), quad(M, v), 1e-12);
  EXPECT_NEAR(pxr_aniso_size_along(&t, t.dir2), 3, 1e-12);

  // With equal sizes the frame no longer matters: y is neither of the two given directions, yet
  // its size is 2, and a squared length is the plain one over 4.
  pxr_aniso_size iso{{0, 0, 1}, {1, 0, 0}, 0, 0, 2, 2};
  EXPECT_DOUBLE_EQ(pxr_aniso_length2(&iso, v), (0.49 + 1.21 + 0.16) / 4);
  EXPECT_EQ(pxr_aniso_size_along(&iso, y), 2);
}

// For sizes 1 and 4, flags 0 and 2 give the arithmetic mean 2.5, flag 1 the geometric mean 2 and
// flag -1 the smaller size; a harmonic mean would be 1.6.
TEST_F(OndrelCore, RunningMeans) {
  for (auto [flag, want] : {std::pair{0, 2.5}, {2, 2.5}, {1, 2.0}, {-1, 1.0}}) {
    w->xos.hmean_flag = flag;
    // Neither start value may survive the init call: a count left at 9 would end at 11 instead of
    // 2.
    double acc = -5;
    int count = 9;
    pxr_mean_size_init(w, &acc, &count);
    for (double h : {1.0, 4.0}) pxr_accumulate_size(w, &acc, &count, &h);
    pxr_mean_size(w, &acc, &count);
    EXPECT_EQ(count, 2);
    EXPECT_NEAR(acc, want, 1e-15) << flag;
  }
}

TEST_F(OndrelCore, SizedEdgeLength) {
  const double a[3] = {0, 0, 0}, b[3] = {3, 4, 0};
  const double h = 2;
  double len2 = 0;
  // The edge is 5 long and the size 2 at both ends, so the result is (5/2)^2, while len2 receives
  // the unscaled square.
  EXPECT_NEAR(pxr_sized_edge_length2(w, a, b, &h, &h, &len2), 25.0 / 4, 1e-12);
  EXPECT_EQ(len2, 25);
}

// Sizes 1 and 3 have 2 halfway, hence entries of 1/4; averaging the tensors themselves would give
// 5/9.
TEST_F(OndrelCore, MetricInterpolationVariesTheSizeLinearly) {
  const double A[6] = {1, 0, 0, 1, 0, 1}, B[6] = {1.0 / 9, 0, 0, 1.0 / 9, 0, 1.0 / 9};
  double out[6];
  pxr_interpolate_metric(w, A, B, out, 0.5);
  const double quarter[6] = {0.25, 0, 0, 0.25, 0, 0.25};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], quarter[k], 1e-14) << k;
  // Diagonal metrics: each axis on its own.
  const double D1[6] = {1, 0, 0, 0.25, 0, 1.0 / 16}, D2[6] = {0.25, 0, 0, 1, 0, 1.0 / 64};
  // The axis sizes 1, 2, 4 and 2, 1, 8 have the middles 1.5, 1.5, 6.
  pxr_interpolate_metric(w, D1, D2, out, 0.5);
  const double axes[6] = {1 / 2.25, 0, 0, 1 / 2.25, 0, 1.0 / 36};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], axes[k], 1e-14) << k;
}

TEST_F(OndrelCore, MetricInterpolationEndsAndFactors) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 20; ++trial) {
    // M = G G^T + I/10: symmetric positive definite.
    double G[3][3], M[2][6];
    for (int m = 0; m < 2; ++m) {
      for (auto &row : G)
        for (double &x : row) x = u(rng);
      // The 0.1 on the diagonal keeps the eigenvalues at 0.1 or more, up to rounding, even when G
      // is nearly singular.
      auto e = [&](int i, int j) { return G[i][0] * G[j][0] + G[i][1] * G[j][1] + G[i][2] * G[j][2] + (i == j) * 0.1; };
      const double packed[6] = {e(0, 0), e(0, 1), e(0, 2), e(1, 1), e(1, 2), e(2, 2)};
      for (int k = 0; k < 6; ++k) M[m][k] = packed[k];
    }
    double out[6];
    for (double t : {0.0, 1.0}) {
      pxr_interpolate_metric(w, M[0], M[1], out, t);
      const double *want = t == 0 ? M[0] : M[1];
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], want[k], 1e-10 * (1 + std::fabs(want[k])));
    }
    // Between the ends the result stays positive definite.
    pxr_interpolate_metric(w, M[0], M[1], out, 0.37);
    for (int k = 0; k < 8; ++k) {
      const double v[3] = {u(rng), u(rng), u(rng)};
      EXPECT_GT(quad(out, v), 0);
    }
  }
}

// The block 1 2 / 2 1 of bad has eigenvalues 3 and -1. In the first two calls t lies nearer the
// non-definite end, yet the definite one comes back unmixed; with neither definite, t = 0.9 gives
// the second.
TEST_F(OndrelCore, MetricInterpolationOfANonDefinitePairGivesAnEnd) {
  const double good[6] = {1, 0, 0, 1, 0, 1}, bad[6] = {1, 2, 0, 1, 0, 1}, zero[6] = {0, 0, 0, 0, 0, 0};
  double out[6];
  pxr_interpolate_metric(w, good, bad, out, 0.8);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], good[k]);
  pxr_interpolate_metric(w, zero, good, out, 0.1);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], good[k]);
  pxr_interpolate_metric(w, zero, bad, out, 0.9);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], bad[k]);
}

// Code 0 means that any x solves the equation, 1 that none does, 2 a linear equation with its root
// stored twice, 3 two real roots in ascending order, 5 a quadratic without real roots.
TEST_F(OndrelCore, QuadraticRoots) {
  struct Case {
    double a, b, c;
    int code;
    double r0, r1;
  };
  // c x^2 + b x + a = 0.
  for (const Case k : {Case{0, 0, 0, 0, 0, 0}, {-4, 0, 1, 3, -2, 2}, {2, -1, 0, 2, 2, 2}, {3, 0, 0, 1, 0, 0},
                       {1, 0, 1, 5, 0, 0}, {6, -5, 1, 3, 2, 3}}) {
    const double coef[3] = {k.a, k.b, k.c};
    // Starting from 9 shows that the cases without roots write zeros rather than leave the array
    // alone.
    double roots[2] = {9, 9};
    int code = -1;
    pxr_solve_quadratic(coef, roots, &code);
    EXPECT_EQ(code, k.code) << k.a << " " << k.b << " " << k.c;
    EXPECT_NEAR(roots[0], k.r0, 1e-12);
    EXPECT_NEAR(roots[1], k.r1, 1e-12);
  }
}

}  // namespace
