/*
 * Rates triangles and quadrangles by area against the longest side and the perimeter. A quadrangle
 * is cut along both diagonals; each cut takes its worse triangle, weighted by how well the two
 * normals agree, and the worse cut gives the result. Degenerate shapes end in the large bad values
 * rather than in a division by zero.
 */
#include "cleaner/tavrel/srcMesh/element_quality.h"

#include <cmath>

#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "common/numerics/vec.h"

namespace tavrel {

namespace {

// The larger of two, a value that is not a number giving way.
double larger(double current, double next) { return (next > current || std::isnan(current)) ? next : current; }
double smaller(double current, double next) { return (next < current || std::isnan(current)) ? next : current; }

// Inverts the inverse form, which is at least a positive number or 1e32, so a flat triangle gives
// 1e-32 and no division by zero.
double raw_quality(const double *a, const double *b, const double *c) {
  double q = 0.0;
  pm_tri_quality(3, a, b, c, 1, q);
  return 1.0 / q;
}

// Both quadrangle measures: the smaller split quality with its normals'
// agreement, strict cubing the agreement.
double quad_measure(const double *p1, const double *p2, const double *p3, const double *p4, bool strict,
                    word *fold) {
  double P[4][3];
  const double *in[4] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) P[i][c] = in[i][c];
  double around = pm_dist_3d(P[0], P[1]) + pm_dist_3d(P[1], P[2]) + pm_dist_3d(P[2], P[3]) + pm_dist_3d(P[3], P[0]);
  // The 1e-5 test on the normals below is absolute. A square of side 0.001 has normals of length
  // 1e-6 and would be refused; scaled to side 1 it passes, and the quality ratios do not change.
  if (around < 1.0)
    for (auto &p : P)
      for (double &x : p) x *= 1000.0;
  // qa is the cut along P1P3, qb the cut along P2P4; the normals n[0], n[1] belong to the first
  // and n[2], n[3] to the second.
  double qa = smaller(raw_quality(P[0], P[1], P[2]), raw_quality(P[0], P[2], P[3]));
  double qb = smaller(raw_quality(P[0], P[1], P[3]), raw_quality(P[1], P[2], P[3]));
  auto diff = [](const double *x, const double *y, double *r) {
    for (int c = 0; c < 3; ++c) r[c] = x[c] - y[c];
  };
  double e[8][3];
  diff(P[1], P[0], e[0]), diff(P[2], P[0], e[1]);
  diff(P[2], P[0], e[2]), diff(P[3], P[0], e[3]);
  diff(P[2], P[1], e[4]), diff(P[3], P[1], e[5]);
  diff(P[3], P[1], e[6]), diff(P[0], P[1], e[7]);
  double n[4][3];
  for (int k = 0; k < 4; ++k) {
    qv::cross3(e[2 * k], e[2 * k + 1], n[k]);
    double length = std::sqrt(n[k][0] * n[k][0] + n[k][1] * n[k][1] + n[k][2] * n[k][2]);
    if (length < 1e-5) return kBadQuadrangle;
    for (double &x : n[k]) x /= length;
  }
  double d1 = n[0][0] * n[1][0] + n[0][1] * n[1][1] + n[0][2] * n[1][2];
  double d2 = n[2][0] * n[3][0] + n[2][1] * n[3][1] + n[2][2] * n[3][2];
  double ma, mb;
  if (strict) {
    // The cosine of the two normals is mapped from -1..1 to 0..1. A right-angle bend gives 0.5,
    // which costs a factor 0.125 here and 0.5 in the plain form.
    double ga = (d1 + 1) * 0.5, gb = (d2 + 1) * 0.5;
    ma = qa * ga * ga * ga;
    mb = gb * gb * gb * qb;
  } else {
    ma = (1 + d1) * qa * 0.5;
    mb = (1 + d2) * qb * 0.5;
  }
  double m = (ma > mb || std::isnan(ma)) ? mb : ma;
  if (fold != nullptr) *fold = d1 * d2 < 0 ? (d1 < 0 ? 1 : 2) : 0;
  // A flat unit square gives about 1.39, not 1, since its halves are right triangles of raw
  // quality about 0.72.
  return m < 1e-5 ? kBadQuadrangle : 1.0 / m;
}

}  // namespace

double pm_tri_area_3d(const double *a, const double *b, const double *c) {
  double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]}, n[3];
  qv::cross3(u, v, n);
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

double pm_dist_3d(const double *a, const double *b) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) s += (b[c] - a[c]) * (b[c] - a[c]);
  return std::pow(s, 0.5);
}

void pm_tri_quality(word dimension, const double *a, const double *b, const double *c, word mode, double &quality) {
  int d = dimension == 2 ? 2 : 3;
  double u[3] = {}, v[3] = {}, w[3] = {};
  for (int k = 0; k < d; ++k) {
    u[k] = b[k] - a[k];
    v[k] = c[k] - a[k];
    w[k] = c[k] - b[k];
  }
  double l1 = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  double l2 = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  double l3 = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  double p = l1 + l2 + l3;
  double s;
  if (d == 2) {
    // s is twice the area, signed in 2D only; in 3D the orientation is lost.
    s = u[0] * v[1] - v[0] * u[1];
  } else {
    double n[3];
    qv::cross3(u, v, n);
    s = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  double h = larger(larger(l1, l2), l3);
  // Equilateral, side 1: 0.8660 / (1 * 3) * 3.4641 = 1.
  double q = s / (h * p) * 3.4641;
  if (mode == 2) quality = q;
  else quality = q > 0.0 ? 1.0 / q : kBadTriangle;
}

void pm_quad_quality(const double *p1, const double *p2, const double *p3, const double *p4, double &quality,
                     word &fold) {
  // Cleared first, because a half with a vanishing normal returns before the fold is written.
  fold = 0;
  quality = quad_measure(p1, p2, p3, p4, false, &fold);
}

double pm_quad_quality_strict(const double *p1, const double *p2, const double *p3, const double *p4) {
  return quad_measure(p1, p2, p3, p4, true, nullptr);
}

double pm_quad_quality_oriented(word i, word j, word k, word l, const double *uv, const double *xyz) {
  const double *a = uv + 2 * (i - 1), *b = uv + 2 * (j - 1), *c = uv + 2 * (k - 1);
  double d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  // Only the turn at corner i is tested, and a straight corner (d = 0) goes on to the 3D measure.
  if (d < 0.0) return kBadQuadrangle;
  return pm_quad_quality_strict(xyz + 3 * (i - 1), xyz + 3 * (j - 1), xyz + 3 * (k - 1), xyz + 3 * (l - 1));
}

double pm_tri_quality_3d(const double *p1, const double *p2, const double *p3) {
  double e1 = pm_dist_3d(p1, p2), e2 = pm_dist_3d(p2, p3), e3 = pm_dist_3d(p3, p1);
  double h = larger(larger(e1, e2), e3);
  double area = pm_tri_area_3d(p1, p2, p3);
  // A flat triangle gets 1e30 here, not the 1e32 of pm_tri_quality.
  if (pm_is_tiny(area) != 0) return kBadQuadrangle;
  double p = (e1 + e2) + e3;
  return h / ((area / p) * 6.928203230275509);
}

}  // namespace tavrel
