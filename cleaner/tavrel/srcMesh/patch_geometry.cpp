/*
 * Computes the angles, circumscribed circles, starting triangulation and interpolated values that
 * a planar or surface mesher works with. The functions keep no state of their own; results go to
 * the caller's arrays, and point numbers count from 1. The box triangulation scales the points
 * first and takes its circles afterwards, so the circles are in scaled coordinates. Degenerate
 * input gets a fallback value in the angle functions and the 3D circle, whereas the 2D circle
 * divides by a determinant the caller must keep away from zero.
 */
#include "cleaner/tavrel/srcMesh/patch_geometry.h"

#include <cmath>
#include <numbers>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

double angle2d(const double u[2], const double v[2]) {
  double nu = std::hypot(u[0], u[1]), nv = std::hypot(v[0], v[1]);
  if (nu < 1e-5 || nv < 1e-5) {
    set_error25("ANGLE2D", 0, "UN DES VECTEURS EST NUL");
    word unit = pm_system_value("IMPRIMANTE");
    pm_write_list(unit, {"NORME =", nu, nv});
    pm_write_list(unit, {u[0], u[1], v[0], v[1]});
    return 0.0;
  }
  double cs = (u[0] * v[0] + u[1] * v[1]) / (nu * nv);
  if (cs < -1.01 || cs > 1.01) {
    set_error25("ANGLE2D", 0, "CS NON COMPRIS ENTRE -1 ET 1");
    return 0.0;
  }
  // Rounding can push the cosine slightly past 1, where acos has no value, so it is clamped.
  double a = cs < -1 ? std::numbers::pi : (cs > 1 ? 0.0 : std::acos(cs));
  double z = u[0] * v[1] - u[1] * v[0];
  // The cross product picks the side: u = (1, 0), v = (0, -1) gives a = pi/2, z = -1 and 3 pi/2.
  // Parallel vectors of the same direction give 2 pi, not 0.
  return z > 0 ? a : 2 * std::numbers::pi - a;
}

double pm_angle_3d(const double u[3], const double v[3]) {
  double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (nu < 1e-9 || nv < 1e-9) return 0.0;
  double cs = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (nu * nv);
  if (cs >= -1.01 && cs < -1) return std::numbers::pi;
  if (cs > 1 || cs < -1.01) return 0.0;
  return std::acos(cs);
}

// The test is signed, so a negative value of any size also returns 1.
word pm_is_tiny(double value) { return value < 1e-5 ? 1 : 0; }

// Solves (p1 - p2).c = l and (p1 - p3).c = m by Cramer's rule; det is twice the signed area. For
// (0, 0), (2, 0), (0, 2): l = m = -2, det = 4, centre (1, 1), radius2 = 2.
void pm_circumcenter_2d_det(const double *points, const word t[3], double det, double centre[2], double &radius2) {
  const double *p1 = points + 2 * (t[0] - 1), *p2 = points + 2 * (t[1] - 1), *p3 = points + 2 * (t[2] - 1);
  double n1 = p1[0] * p1[0] + p1[1] * p1[1];
  double l = (n1 - (p2[0] * p2[0] + p2[1] * p2[1])) / 2;
  double m = (n1 - (p3[0] * p3[0] + p3[1] * p3[1])) / 2;
  centre[0] = ((p1[1] - p3[1]) * l - (p1[1] - p2[1]) * m) / det;
  centre[1] = ((p1[0] - p2[0]) * m - (p1[0] - p3[0]) * l) / det;
  radius2 = (p1[0] - centre[0]) * (p1[0] - centre[0]) + (p1[1] - centre[1]) * (p1[1] - centre[1]);
}

void pm_circumcenter_2d(const double *points, const word t[3], double centre[2], double &radius2) {
  const double *p1 = points + 2 * (t[0] - 1), *p2 = points + 2 * (t[1] - 1), *p3 = points + 2 * (t[2] - 1);
  double det = (p1[0] - p2[0]) * (p1[1] - p3[1]) - (p1[0] - p3[0]) * (p1[1] - p2[1]);
  pm_circumcenter_2d_det(points, t, det, centre, radius2);
}

void pm_circumcenter_3d(const double *points, const word t[3], double centre[3], double &value) {
  centre[0] = centre[1] = centre[2] = 0.0;
  if (t[0] <= 0) {
    value = 0.0;
    return;
  }
  if (t[0] <= 4 || t[1] <= 4 || t[2] <= 4) {
    value = -1.0;
    return;
  }
  const double *p1 = points + 3 * (t[0] - 1), *p2 = points + 3 * (t[1] - 1), *p3 = points + 3 * (t[2] - 1);
  double e1[3], e2[3], n[3];
  for (int c = 0; c < 3; ++c) {
    e1[c] = p2[c] - p1[c];
    e2[c] = p3[c] - p1[c];
  }
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // nn is the square of twice the area, so this catches triangles whose area is below 5e-5.
  if (nn < 1e-8) {
    for (int c = 0; c < 3; ++c) centre[c] = (p1[c] + p2[c] + p3[c]) / 3;
    value = 65535.0;
    return;
  }
  double w = 0.0;
  for (int c = 0; c < 3; ++c) w += e2[c] * (p3[c] - p2[c]);
  w /= nn;
  // n x e1 lies in the triangle's plane at right angles to side p1-p2; the centre is reached along
  // it from that side's midpoint.
  double ne[3] = {n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2], n[0] * e1[1] - n[1] * e1[0]};
  for (int c = 0; c < 3; ++c) centre[c] = (p1[c] + p2[c]) / 2 + ne[c] * w / 2;
  double sum = 0.0;
  for (const double *p : {p1, p2, p3})
    for (int c = 0; c < 3; ++c) sum += (p[c] - centre[c]) * (p[c] - centre[c]);
  value = sum / 3;
}

void pm_box_triangulation(word &point_count, word &triangle_count, double *points, word *triangles,
                          word *neighbours, double *centres, double *radii, const double centre[2], double a,
                          double b) {
  double coefficients[4];
  echeli(coefficients, points, point_count, centre, a, b);
  const word t[6] = {1, 2, 4, 2, 3, 4};
  // Side 1 of the first triangle and side 2 of the second are both the diagonal 2-4; the zeros are
  // the outer sides of the box.
  const word nb[6] = {2, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) {
    triangles[i] = t[i];
    neighbours[i] = nb[i];
  }
  for (int k = 0; k < 2; ++k) pm_circumcenter_2d(points, triangles + 3 * k, centres + 2 * k, radii[k]);
  triangle_count = 2;
  pm_add_box_side_points(points, point_count);
}

void pm_interp_inverse_distance(const double p[2], const word t[3], const double *points, const double *values,
                                word g, double *out) {
  double l[3];
  for (int i = 0; i < 3; ++i) {
    const double *q = points + 2 * (t[i] - 1);
    l[i] = std::hypot(p[0] - q[0], p[1] - q[1]);
  }
  // Weights are products of the other two distances rather than 1 / l, so p on a corner needs no
  // division by zero: l = (0, 3, 4) gives w = (1, 0, 0).
  double w_sum = l[0] * l[1] + l[0] * l[2] + l[1] * l[2];
  double w[3] = {l[1] * l[2] / w_sum, l[0] * l[2] / w_sum, l[0] * l[1] / w_sum};
  for (word k = 0; k < g; ++k) {
    double v = 0.0;
    for (int i = 0; i < 3; ++i) v += w[i] * values[g * (t[i] - 1) + k];
    out[k] = v;
  }
}

bool pm_interp_table(word b, double x, word &bracket, const double *values, const double *abscissae, word n,
                     double *out) {
  auto X = [&](word i) { return abscissae[i - 1]; };
  // The range test on bracket comes first because it guards the table reads after it. A bracket
  // that still holds x is reused without a search.
  if (bracket < 1 || bracket > n - 1 || x < X(bracket) || x > X(bracket + 1)) {
    if (n < 2 || !(x >= X(1) && x <= X(n))) return false;
    word lo = 1, hi = n;
    while (hi - lo > 1) {
      word mid = (lo + hi) / 2;
      if (X(mid) <= x) lo = mid;
      else hi = mid;
    }
    // With abscissae {0, 10, 20} and x = 15 this is 2 and s = 0.5; x = 20 also gives 2, with s =
    // 1, so bracket + 1 stays inside the table.
    bracket = lo;
  }
  double s = (x - X(bracket)) / (X(bracket + 1) - X(bracket));
  for (word k = 0; k < b; ++k) {
    double f0 = values[b * (bracket - 1) + k], f1 = values[b * bracket + k];
    out[k] = f0 + s * (f1 - f0);
  }
  return true;
}

}  // namespace tavrel
