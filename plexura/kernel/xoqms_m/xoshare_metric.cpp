// 2D metrics of the older path's patch meshers: a metric from a direction
// and two sizes, the intersection of two metrics and their interpolation
// direction by direction in the basis that diagonalises both.

#include <cmath>

#include "plexura/kernel/xoqms_m/xow.h"

namespace {

double along(const double M[3], const double e[2]) {
  return M[0] * e[0] * e[0] + 2 * M[1] * e[0] * e[1] + M[2] * e[1] * e[1];
}

void rebuild(const double e1[2], const double e2[2], double l1, double l2, double out[3]) {
  const double D = e1[0] * e2[1] - e2[0] * e1[1];
  const double D2 = D * D;
  if (!(D2 > 0)) return;  // no basis: the output stays
  out[0] = (e2[1] * e2[1] * l1 + e1[1] * e1[1] * l2) / D2;
  out[1] = -(e2[1] * e2[0] * l1 + e1[1] * e1[0] * l2) / D2;
  out[2] = (e2[0] * e2[0] * l1 + e1[0] * e1[0] * l2) / D2;
}

}  // namespace

void metric_from_angle_sizes(double angle, double h1, double h2, double metric[3]) {
  const double cs = std::cos(angle), sn = std::sin(angle);
  const double p = 1 / (h1 * h1), q = 1 / (h2 * h2);
  metric[0] = p * cs * cs + q * sn * sn;
  metric[1] = (p - q) * cs * sn;
  metric[2] = p * sn * sn + q * cs * cs;
}

void intersect_metrics_2d(xow *w, const double M1[3], const double M2[3], double metric[3]) {
  double e1[2] = {1, 0}, e2[2] = {0, 1};
  reduc_simu(w, M1, M2, e1, e2);
  const double l1 = std::fmax(along(M1, e1), along(M2, e1));
  const double l2 = std::fmax(along(M1, e2), along(M2, e2));
  rebuild(e1, e2, l1, l2, metric);
}

void interpolate_metric_sizes(xow *w, double t, const double lambda1[2], const double lambda2[2], double lambda[2]) {
  for (int k = 0; k < 2; ++k) {
    const double h1 = 1 / std::sqrt(lambda1[k]), h2 = 1 / std::sqrt(lambda2[k]);
    const double h = interpolate_size(w, h1, h2, t);
    lambda[k] = 1 / (h * h);
  }
}

void interpolate_metrics_2d(xow *w, double t, const double M1[3], const double M2[3], double metric[3]) {
  double e1[2] = {1, 0}, e2[2] = {0, 1};
  reduc_simu(w, M1, M2, e1, e2);
  const double a[2] = {along(M1, e1), along(M1, e2)}, b[2] = {along(M2, e1), along(M2, e2)};
  double l[2] = {};
  interpolate_metric_sizes(w, t, a, b, l);
  rebuild(e1, e2, l[0], l[1], metric);
}
