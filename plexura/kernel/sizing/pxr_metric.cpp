// Metric algebra: sizes along directions, tensors and back, intersection,
// bounds, the curve directions and the pull-back to a face's (u,v) plane.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plexura/kernel/sizing/pxr_sizing.h"
#include "common/numerics/vec.h"

namespace {

// Works on metrics given as two unit directions and three sizes, the third direction being the
// cross product of the first two. They can be measured along a vector, intersected, limited,
// turned into a symmetric tensor and rebuilt from one through the roots of its characteristic
// cubic. Directions for line metrics come from the support polyline, and the (u,v) functions carry
// a size or tensor to the parameter plane with the surface's first derivatives. Directions and
// sizes are stored in floats, while most of the arithmetic runs in doubles.
void widen(const float *f, double *d) {
  d[0] = f[0];
  d[1] = f[1];
  d[2] = f[2];
}

void narrow(const double *d, float *f) {
  f[0] = static_cast<float>(d[0]);
  f[1] = static_cast<float>(d[1]);
  f[2] = static_cast<float>(d[2]);
}

// The three unit directions of a metric in doubles.
void directions_of(const pxr_metric &m, double d[3][3]) {
  widen(m.d1, d[0]);
  widen(m.d2, d[1]);
  // Of unit length only if the two stored directions are unit vectors at right angles, which the
  // functions using the result rely on.
  qv::cross3(d[0], d[1], d[2]);
}

// Step 2 of the bound: no size beyond hmin / r.
void apply_ratio(double r, float *h) {
  // The factor r is the inverse of the allowed ratio, and zero switches the bound off. With r =
  // 0.1, sizes 1, 4 and 20 get the limit 10 and become 1, 4 and 10.
  if (r == 0) return;
  const float limit = static_cast<float>(std::min({h[0], h[1], h[2]}) / r);
  for (int i = 0; i < 3; ++i)
    if (h[i] > limit) h[i] = limit;
}

// Horner form of x^3 + c[2] x^2 + c[1] x + c[0]; the leading coefficient is taken as 1.
double cubic(const double *c, double x) { return ((x + c[2]) * x + c[1]) * x + c[0]; }

// Unit eigenvector of the symmetric m for the simple eigenvalue l: the
// longest cross product of two rows of m - l I.
void simple_eigenvector(const double m[3][3], double l, double out[3]) {
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[i][j] - (i == j ? l : 0);
  double c[3][3];
  qv::cross3(r[0], r[2], c[0]);
  qv::cross3(r[0], r[1], c[1]);
  qv::cross3(r[1], r[2], c[2]);
  int best = 2;
  double longest = qv::dot3(c[2], c[2]);
  for (int k = 0; k < 2; ++k)
    if (qv::dot3(c[k], c[k]) > longest) longest = qv::dot3(c[k], c[k]), best = k;
  const double n = std::sqrt(longest);
  for (int i = 0; i < 3; ++i) out[i] = n > 0 ? c[best][i] / n : 0;
}

// Key of support point i: its curve parameter or its arc length.
int polyline_tangent(const double *keys, const double *points, int n, double key, double direction[3],
                     double *length) {
  if (n < 2) return -1;
  int lo = 0, hi = n - 1;
  // Halves the range down to one segment. It needs ascending keys; a key before the first or after
  // the last support point ends in the first or last segment.
  while (hi != lo + 1) {
    const int mid = (lo + hi) / 2;
    if (key < keys[mid])
      hi = mid;
    else
      lo = mid;
  }
  double d[3];
  // Coincident support points give no direction, so the chord is widened on both sides until it
  // has a length. If it is still zero once both ends of the line are reached, the result is -1.
  for (;;) {
    for (int k = 0; k < 3; ++k) d[k] = points[3 * hi + k] - points[3 * lo + k];
    if (qv::norm3(d) != 0) break;
    const bool back = lo > 0, forward = hi < n - 1;
    if (!back && !forward) return -1;
    if (back) --lo;
    if (forward) ++hi;
  }
  const double l = qv::norm3(d);
  for (int k = 0; k < 3; ++k) direction[k] = d[k] / l;
  if (length) *length = l;
  return 0;
}

}  // namespace

// The edge takes precedence if both are given, so a caller that wants the wire has to pass a null
// edge.
int pxr_line_tangent_at_t(const pxr_face_edge *edge, const pxr_wire *wire, double direction[3], double t,
                          double *length) {
  if (edge) return polyline_tangent(edge->t, edge->xyz, edge->support_count, t, direction, length);
  if (wire) return polyline_tangent(wire->t, wire->xyz, wire->support_count, t, direction, length);
  return -1;
}

int pxr_line_tangent_at_abscissa(const pxr_face_edge *edge, const pxr_wire *wire, double direction[3],
                                 double s, double *length) {
  if (edge) return polyline_tangent(edge->lengths, edge->xyz, edge->support_count, s, direction, length);
  if (wire) return polyline_tangent(wire->lengths, wire->xyz, wire->support_count, s, direction, length);
  return -1;
}

void pxr_metric_set_iso(pxr_metric *m, float h) {
  *m = {{1, 0, 0}, {0, 1, 0}, h, h, h};
}

// Expects a unit vector v. Its components along the three axes are divided by the sizes, and the
// inverse length of the result is the size: halfway between axes of sizes 1 and 2 that is 1 /
// sqrt(0.5 + 0.125), about 1.26.
double pxr_metric_size_along(const pxr_metric &m, const double v[3]) {
  if (m.h1 == m.h2) return m.h1;
  if (m.h1 != 0 && m.h2 != 0 && m.h3 != 0) {
    double d[3][3];
    directions_of(m, d);
    const double w1 = qv::dot3(v, d[0]) / m.h1, w2 = qv::dot3(v, d[1]) / m.h2, w3 = qv::dot3(v, d[2]) / m.h3;
    const double n = w1 * w1 + w2 * w2 + w3 * w3;
    if (n > 0) return 1 / std::sqrt(n);
  }
  std::puts("Warning, wrong anisotropic definition");
  return 0;
}

// Sums the outer product of each direction with itself, weighted by 1 / h^2; a zero size has no
// such weight and gives -1. Only the upper triangle is formed and written row by row, so the third
// and fourth values are swapped against the order pxr_metric_from_tensor reads.
int pxr_metric_to_tensor(const pxr_metric &m, pxr_metric_tensor *tensor) {
  if (m.h1 == 0 || m.h2 == 0 || m.h3 == 0) return -1;
  double d[3][3];
  directions_of(m, d);
  const double w[3] = {1 / static_cast<double>(m.h1 * m.h1), 1 / static_cast<double>(m.h2 * m.h2),
                       1 / static_cast<double>(m.h3 * m.h3)};
  double t[3][3] = {};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) t[i][j] += w[k] * d[k][i] * d[k][j];
  *tensor = {static_cast<float>(t[0][0]), static_cast<float>(t[0][1]), static_cast<float>(t[0][2]),
             static_cast<float>(t[1][1]), static_cast<float>(t[1][2]), static_cast<float>(t[2][2])};
  return 0;
}

// Finds the real roots and returns their pattern: 1 for three distinct ones, 2 for a double root
// in the first two places with the simple one last, 3 for a triple root, and 0 if no set passes
// the residual tests.
int pxr_cubic_roots(const double c[3], double roots[3]) {
  const double a = c[2], b = c[1];
  // e is the discriminant of the derivative, and f a tolerance relative to a^2. Clearly positive,
  // the cubic has two turning points; near zero, they merge and only a triple root is possible.
  const double e = 4 * a * a - 12 * b, f = 4 * a * a * 1e-10;
  if (e > f) {
    const double root = std::sqrt(e);
    const double critical[2] = {(root - 2 * a) / 6, (-root - 2 * a) / 6};
    // A turning point that is also a root is a double root. The roots sum to -a, which gives the
    // third.
    for (double h : critical)
      if (std::fabs(cubic(c, h)) < 1e-15) {
        roots[0] = roots[1] = h;
        roots[2] = -2 * h - a;
        return std::fabs(cubic(c, roots[2])) <= 1e-10 ? 2 : 0;
      }
    // Newton's method starts at the inflection point, where the slope is -e / 12 and so not zero
    // in this branch. For roots 1, 2 and 4 it starts at 7/3 and its first step reaches about
    // 2.016, close to the middle root.
    double x = -a / 3, next = x;
    for (int step = 1;; ++step) {
      const double slope = (3 * x + 2 * a) * x + b;
      next = x - cubic(c, x) / slope;
      if (std::fabs(cubic(c, next)) < 1e-15) break;
      if (std::fabs((next - x) / next) < 1e-10 || step >= 50 || !std::isfinite(next)) {
        if (!(std::fabs(cubic(c, next)) <= 1e-10)) return 0;
        break;
      }
      x = next;
    }
    // Divides the found root out and solves the remaining quadratic. With a = -7, b = 14 and next
    // = 2, r is -5, s is 4 and disc is 9, giving 4 and 1.
    const double r = a + next, s = b + next * r, disc = r * r - 4 * s;
    if (disc <= 0) return 0;
    roots[0] = next;
    roots[1] = (std::sqrt(disc) - r) / 2;
    roots[2] = (-r - std::sqrt(disc)) / 2;
    return std::fabs(cubic(c, roots[1])) <= 1e-10 && std::fabs(cubic(c, roots[2])) <= 1e-10 ? 1 : 0;
  }
  if (f > std::fabs(e)) {
    roots[0] = roots[1] = roots[2] = -a / 3;
    return std::fabs(cubic(c, roots[0])) <= 1e-10 ? 3 : 0;
  }
  return 0;
}

int pxr_metric_from_tensor(const float user[6], pxr_metric *out) {
  using V = double[3];
  V d1 = {1, 0, 0}, d2 = {0, 1, 0};
  // The diagonal with the coordinate axes is the answer when the matrix is already diagonal or its
  // entries are tiny; otherwise the roots replace it.
  double lambda[3] = {user[0], user[2], user[5]};
  // Rows of the symmetric matrix from M11, M21, M22, M31, M32, M33.
  double m[3][3] = {{user[0], user[1], user[3]}, {user[1], user[2], user[4]}, {user[3], user[4], user[5]}};
  double scale = 0;
  // Dividing by the largest entry lets the absolute tolerances here and in pxr_cubic_roots act as
  // relative ones. The eigenvalues are scaled back afterwards.
  for (int k = 0; k < 6; ++k) scale = std::max(scale, std::fabs(static_cast<double>(user[k])));
  if (scale >= 5e-6) {
    for (auto &row : m)
      for (double &x : row) x /= scale;
    const double off = std::max({std::fabs(m[0][1]), std::fabs(m[0][2]), std::fabs(m[1][2])});
    if (off >= 1e-15) {
      // Coefficients of the characteristic polynomial: minus the determinant, the sum of the
      // principal 2x2 minors, and minus the trace.
      const double coefficients[3] = {
          m[1][2] * m[1][2] * m[0][0] + m[0][2] * m[0][2] * m[1][1] + m[0][1] * m[0][1] * m[2][2] -
              m[0][0] * m[1][1] * m[2][2] - 2 * m[0][1] * m[0][2] * m[1][2],
          m[0][0] * m[1][1] + m[0][0] * m[2][2] + m[1][1] * m[2][2] - m[0][1] * m[0][1] - m[0][2] * m[0][2] -
              m[1][2] * m[1][2],
          -(m[0][0] + m[1][1] + m[2][2])};
      double roots[3];
      const int kind = pxr_cubic_roots(coefficients, roots);
      if (kind < 1) return -1;
      // Two directions are enough, as the third follows from their cross product and pairs with
      // roots[2]. A triple root needs no work, since any axes serve.
      if (kind == 1) {
        simple_eigenvector(m, roots[0], d1);
        simple_eigenvector(m, roots[1], d2);
      } else if (kind == 2) {
        V third;
        simple_eigenvector(m, roots[2], third);
        double r[2][3];
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 3; ++j) r[i][j] = m[i][j] - (i == j ? roots[2] : 0);
        // The rows of m minus the simple eigenvalue lie in the plane of the double one. The longer
        // of the first two becomes d1, and d2 completes the plane.
        const int longer = qv::dot3(r[0], r[0]) > qv::dot3(r[1], r[1]) ? 0 : 1;
        for (int j = 0; j < 3; ++j) d1[j] = r[longer][j];
        qv::normalize3(d1);
        qv::cross3(d1, third, d2);
        qv::normalize3(d2);
      }
      for (double &l : roots) l *= scale;
      for (int k = 0; k < 3; ++k) lambda[k] = roots[k];
    }
  }
  narrow(d1, out->d1);
  narrow(d2, out->d2);
  float *h[3] = {&out->h1, &out->h2, &out->h3};
  for (int k = 0; k < 3; ++k) {
    // A size is 1 / sqrt(lambda), so an eigenvalue of 4 gives 0.5 and one at or below zero gives
    // none. On this failure, out may already be partly written.
    if (lambda[k] <= 0) return -1;
    *h[k] = static_cast<float>(std::sqrt(1 / lambda[k]));
  }
  return 0;
}

// Keeps the axes of a and takes along each the smaller of its own size and b's. Sizes 1, 4, 4
// against an isotropic 2 give 1, 2, 2. The result depends on the order of arguments, and out may
// be a or b because it is written last.
int pxr_metric_intersect(const pxr_settings &s, const pxr_metric &a, const pxr_metric &b, pxr_metric *out) {
  double d[3][3];
  directions_of(a, d);
  const float ha[3] = {a.h1, a.h2, a.h3};
  float h[3];
  for (int k = 0; k < 3; ++k)
    h[k] = std::min(ha[k], static_cast<float>(pxr_metric_size_along(b, d[k])));
  apply_ratio(s.inverse_anisotropic_ratio, h);
  narrow(d[0], out->d1);
  narrow(d[1], out->d2);
  out->h1 = h[0];
  out->h2 = h[1];
  out->h3 = h[2];
  return 0;
}

void pxr_metric_ratio_bound(const pxr_settings &s, pxr_metric *m) {
  float h[3] = {m->h1, m->h2, m->h3};
  apply_ratio(s.inverse_anisotropic_ratio, h);
  m->h1 = h[0];
  m->h2 = h[1];
  m->h3 = h[2];
}

void pxr_metric_bound(const pxr_settings &s, pxr_metric *m) {
  const auto lo = static_cast<float>(s.min_size), hi = static_cast<float>(s.max_size);
  for (float *h : {&m->h1, &m->h2, &m->h3}) {
    if (*h < lo)
      *h = lo;
    else if (*h > hi)
      *h = hi;
  }
  // Follows the clamping because the limit depends on the smallest clamped size. With bounds 1 and
  // 10 and r = 0.5, sizes 0.2, 30 and 4 become 1, 10 and 4, then 1, 2 and 2.
  pxr_metric_ratio_bound(s, m);
}

// Sets only the two directions and leaves the sizes to the caller. A degenerate edge has no
// tangent and gets the coordinate axes.
int pxr_curve_metric_directions(const pxr_face_edge *edge, const pxr_wire *wire, pxr_metric *m, double t) {
  const bool curve = wire || (edge && !(edge->flags & kPxrEdgeDegenerate));
  if (!curve) {
    const float d1[3] = {1, 0, 0}, d2[3] = {0, 1, 0};
    std::copy(d1, d1 + 3, m->d1);
    std::copy(d2, d2 + 3, m->d2);
    return 0;
  }
  double tangent[3];
  if (int s = pxr_line_tangent_at_t(wire ? nullptr : edge, wire, tangent, t, nullptr)) return s;
  // Picks a unit vector perpendicular to the tangent by which components are zero. A tangent (0.6,
  // 0, 0.8) gets (0, 1, 0), and one without an x component keeps (1, 0, 0).
  double across[3] = {1, 0, 0};
  if (tangent[0] != 0 && tangent[1] != 0 && tangent[2] != 0) {
    const double n = std::sqrt(tangent[1] * tangent[1] + tangent[2] * tangent[2]);
    across[0] = 0, across[1] = -tangent[2] / n, across[2] = tangent[1] / n;
  } else if (tangent[0] != 0 && tangent[1] != 0) {
    across[0] = 0, across[1] = 0, across[2] = 1;
  } else if (tangent[0] != 0) {
    across[0] = 0, across[1] = 1, across[2] = 0;
  }
  narrow(tangent, m->d1);
  narrow(across, m->d2);
  return 0;
}

namespace {

int uv_derivatives(pxr_face *face, int robust, const double uv[2], double su[3], double sv[3]) {
  if (robust) {
    int regular = 0;
    return pxr_face_derivatives_regular(face, uv, su, sv, nullptr, nullptr, nullptr, &regular);
  }
  return pxr_cad_face_first_derivatives(face->cad_face, uv, su, sv);
}

constexpr double kNoConstraint = 1e38;

}  // namespace

// Divides the products of the surface derivatives by h^2, in the order uu, uv, vv. Derivatives (2,
// 0, 0) and (0, 1, 0) with h = 0.5 give 16, 0 and 4.
int pxr_uv_metric_from_iso_size(pxr_face *face, int robust, const double uv[2], double out[3], float h) {
  const double h2 = static_cast<double>(h) * h;
  if (h2 == 0) {
    out[0] = out[2] = kNoConstraint;
    out[1] = 0;
    return 0;
  }
  double su[3], sv[3];
  if (uv_derivatives(face, robust, uv, su, sv) != 0) {
    // Without derivatives the parameter plane is treated as if it had the scale of space, and the
    // call still succeeds.
    out[0] = out[2] = 1 / h2;
    out[1] = 0;
    return 0;
  }
  out[0] = qv::dot3(su, su) / h2;
  out[1] = qv::dot3(su, sv) / h2;
  out[2] = qv::dot3(sv, sv) / h2;
  return 0;
}

int pxr_uv_metric_from_3d_metric(pxr_face *face, int robust, const double uv[2], const pxr_metric_tensor &t,
                                 double out[3]) {
  double su[3], sv[3];
  if (uv_derivatives(face, robust, uv, su, sv) != 0) {
    out[0] = out[2] = kNoConstraint;
    out[1] = 0;
    return 0;
  }
  // The tensor is applied to both derivatives and the results are multiplied with them again, so a
  // step in (u,v) has the same measured length as its image on the surface.
  const double m[3][3] = {{t.m11, t.m12, t.m13}, {t.m12, t.m22, t.m23}, {t.m13, t.m23, t.m33}};
  double msu[3], msv[3];
  for (int i = 0; i < 3; ++i) {
    msu[i] = qv::dot3(m[i], su);
    msv[i] = qv::dot3(m[i], sv);
  }
  out[0] = qv::dot3(su, msu);
  out[1] = qv::dot3(su, msv);
  out[2] = qv::dot3(sv, msv);
  return 0;
}

namespace {

// Boundary points come first in the (u,v) mesh, so a comparison with their count is enough to
// select the robust derivatives for them. Without a mesh the plain ones are used.
int robust_at(const pxr_face &face, int j) {
  return face.uvmesh && j < face.uvmesh->boundary_point_count ? 1 : 0;
}

}  // namespace

int pxr_face_uv_metric_from_iso_size_at(pxr_process_cad *model, int i, int j, const double uv[2],
                                        double out[3], float h) {
  pxr_face &face = model->faces[i];
  return pxr_uv_metric_from_iso_size(&face, robust_at(face, j), uv, out, h);
}

int pxr_face_uv_metric_from_3d_metric_at(pxr_process_cad *model, int i, int j, const double uv[2],
                                         const pxr_metric_tensor &m, double out[3]) {
  pxr_face &face = model->faces[i];
  return pxr_uv_metric_from_3d_metric(&face, robust_at(face, j), uv, m, out);
}

// Mean of 1 / h where h runs linearly from a to b: ln(b / a) / (b - a), about 0.693 for 1 and 2.
// For nearly equal sizes that quotient tends to 0 / 0, so its first-order expansion is used, which
// gives 0.5 for 2 and 2. Needs a nonzero a.
double pxr_log_mean_inverse_size(float a, float b) {
  const float d = b - a, q = d / a;
  if (std::fabs(q) > 1e-10f) return std::log(static_cast<double>(b) / a) / d;
  return (2 - static_cast<double>(q)) / (2 * static_cast<double>(a));
}
