// Curvature from surface derivatives: the singular first fundamental form
// and the principal curvatures and directions of a regular point.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "plexura/ondrel_m/ondrel.h"

// Dividing by the largest coefficient makes the 1e-20 bounds relative to the size of the form. For
// example E = 4, F = 2, G = 1 scales to 1, 0.5, 0.25, and 0.25 - 0.5 * 0.5 / 1 = 0 reports a
// singular form.
int pxr_first_form_is_singular(double E, double F, double G) {
  const double g = std::max({std::fabs(E), std::fabs(F), std::fabs(G)});
  if (g == 0) return 1;
  const double a = E / g, c = G / g;
  if (std::fabs(a) < 1e-20 || std::fabs(c) < 1e-20) return 1;
  const double b = F / g;
  // One elimination step with the larger pivot.
  if (std::fabs(a) > std::fabs(b)) return std::fabs(c - b * b / a) < 1e-20 ? 1 : 0;
  // The division by b holds because |b| >= |a| here and a has already passed the 1e-20 test.
  return std::fabs(b - a * c / b) < 1e-20 ? 1 : 0;
}

void pxr_principal_curvatures(const double Su[3], const double Sv[3], const double Suu[3], const double Suv[3],
                              const double Svv[3], int with_directions, double dir1[2], double dir2[2],
                              double kappa[2]) {
  const qv::vec3 su = qv::vec3::of(Su), sv = qv::vec3::of(Sv);
  const qv::vec3 cross = qv::cross(su, sv);
  const double len = qv::norm(cross);
  const qv::vec3 n = cross / (len != 0 ? len : 1e-8);
  const double L = qv::dot(n, qv::vec3::of(Suu)), M = qv::dot(n, qv::vec3::of(Suv)), N = qv::dot(n, qv::vec3::of(Svv));
  const double E = qv::dot(su, su), F = qv::dot(su, sv), G = qv::dot(sv, sv);
  double D = E * G - F * F;
  if (D == 0) D = 1e-8;
  const double B = (2 * F * M - E * N - G * L) / D;
  const double delta = B * B - 4 * (L * N - M * M) / D;
  // The curvatures are the roots of k^2 + B k + (L N - M^2) / D; a negative delta is taken as a
  // double root. As s >= 0, kappa[0] <= kappa[1]: E = G = 1, F = M = 0, L = 1, N = 3 give B = -4,
  // delta = 4 and curvatures 1 and 3.
  const double s = delta >= 0 ? std::sqrt(delta) : 0;
  kappa[0] = (-B - s) / 2;
  kappa[1] = (s - B) / 2;
  if (!with_directions) return;
  // A row of (W - kappa0 I) (x, y) = 0 for the shape operator W.
  const double a11 = (G * L - F * M) / D, a12 = (G * M - F * N) / D;
  const double a21 = (E * M - F * L) / D, a22 = (E * N - F * M) / D;
  const double p1 = a11 - kappa[0], q1 = a12, p2 = a21, q2 = a22 - kappa[0];
  auto solve = [](double p, double q, double out[2]) {
    if (p == 0 && q == 0) {
      out[0] = 1, out[1] = 0;
    } else if (std::fabs(q) < std::fabs(p)) {
      out[0] = -q / p, out[1] = 1;
    } else {
      out[0] = 1, out[1] = -p / q;
    }
  };
  // The row with the larger entry loses less to rounding; where both rows vanish, solve falls back
  // to (1, 0).
  if (std::max(std::fabs(q1), std::fabs(p1)) > std::max(std::fabs(q2), std::fabs(p2)))
    solve(p1, q1, dir1);
  else
    solve(p2, q2, dir1);
  const double x = dir1[0], y = dir1[1];
  // dir2 is orthogonal to dir1 under the first form (E, F, G), not in the (u,v) plane, and neither
  // is scaled to unit length.
  dir2[0] = -(x * F + y * G);
  dir2[1] = x * E + y * F;
}
