// The decimation tool's shared geometry: triangle normals and qualities,
// a small symmetric solve and the curved midpoint of a simplex edge.

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/numerics/vec.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

// Computes values for single triangles and edges without keeping state between calls. The normal's
// measure s is the input of the shape quality, and w->interpol switches both to the xy plane
// together, so they must be called with the same setting. The symmetric solve and the curved
// midpoint stand on their own. A return of 0 means the input was degenerate or refused.
vec3 point(const double *p) { return vec3::of(p); }
vec3 unit(vec3 v) { return qv::normalized(v); }

double squared(const double *a, const double *b, bool planar) {
  const double dx = b[0] - a[0], dy = b[1] - a[1], dz = planar ? 0 : b[2] - a[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Outside the planar case s is twice the area. In the planar case it is the signed z part: (0,0),
// (1,0), (0,1) give s = 1, and swapping the last two gives s = -1 with result 0, although n is
// filled.
int pdk_triangle_normal(const pondrake_mesh *, const pondrake_work *w, const double *p1, const double *p2,
                        const double *p3, double n[3], double *s) {
  const vec3 N = qv::cross(point(p2) - point(p1), point(p3) - point(p1));
  const double l2 = qv::dot(N, N);
  if (l2 == 0) {
    n[0] = n[1] = n[2] = 0;
    *s = 0;
    return 0;
  }
  const double l = std::sqrt(l2);
  for (int d = 0; d < 3; ++d) n[d] = N[d] / l;
  if (w->interpol != 0) {
    *s = N[2];
    return N[2] > 0 ? 1 : 0;
  }
  *s = l;
  return 1;
}

// An equilateral triangle of side 1 has s = 0.866 and squared lengths summing to 3, which gives
// 0.2887, the largest value possible.
double pdk_shape_quality(const pondrake_mesh *, const pondrake_work *w, const double *p1, const double *p2,
                         const double *p3, double s) {
  if (s == 0) return 0;
  const bool planar = w->interpol != 0;
  return s / (squared(p1, p2, planar) + squared(p2, p3, planar) + squared(p1, p3, planar));
}

// Entries 0..5 hold the upper triangle row by row and 6..8 the right side; 9..11 receive the
// solution, on success only.
int pdk_solve_sym3(double block[12]) {
  double sigma = 0;
  for (int i = 0; i < 6; ++i) sigma = std::max(sigma, std::fabs(block[i]));
  if (sigma == 0) return 0;
  // Scaling both sides alike keeps the solution and makes kPivot a limit relative to the largest
  // coefficient.
  const double f = 1 / sigma;
  double a[3][3] = {{block[0], block[1], block[2]}, {block[1], block[3], block[4]}, {block[2], block[4], block[5]}};
  double b[3] = {block[6], block[7], block[8]};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] *= f;
    b[r] *= f;
  }
  constexpr double kPivot = 1e-12;
  for (int c = 0; c < 2; ++c) {
    int best = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    // The negated comparison also refuses a NaN pivot.
    if (!(std::fabs(a[best][c]) > kPivot)) return 0;
    if (best != c) {
      std::swap(a[best], a[c]);
      std::swap(b[best], b[c]);
    }
    for (int r = c + 1; r < 3; ++r) {
      const double m = a[r][c] / a[c][c];
      for (int k = c; k < 3; ++k) a[r][k] -= m * a[c][k];
      b[r] -= m * b[c];
    }
  }
  if (!(std::fabs(a[2][2]) > kPivot)) return 0;
  double x[3];
  x[2] = b[2] / a[2][2];
  x[1] = (b[1] - a[1][2] * x[2]) / a[1][1];
  x[0] = (b[0] - a[0][1] * x[1] - a[0][2] * x[2]) / a[0][0];
  for (int i = 0; i < 3; ++i) block[9 + i] = x[i];
  return 1;
}

// Edge k lies opposite corner k. Without want_normal the normal argument is never written, so it
// may be null.
int pdk_curved_midpoint(const pondrake_mesh *m, int q, int k, int want_normal, double out[3], double normal[3]) {
  const pdk_simplex &s = m->sx[q];
  const int ip = m->next3[k + 1], iq = m->next3[k + 2];
  const pdk_vertex &vp = m->vx[s.v[ip]], &vq = m->vx[s.v[iq]];
  const auto end_normal = [&](const pdk_vertex &v, int corner) {
    if (v.type == 252) return unit(point(s.n) + point(m->sx[s.adj[k]].n));
    return point(m->gy[s.nrm[corner]].n);
  };
  const vec3 NP = end_normal(vp, ip), NQ = end_normal(vq, iq);
  if (qv::dot(NP, NP) == 0 || qv::dot(NQ, NQ) == 0) return 0;
  const vec3 P = point(vp.c), Q = point(vq.c), d = Q - P;
  const double L = qv::norm(d);
  if (L == 0) return 0;
  const vec3 u = d / L;
  const double D = qv::dot(NP, u), E = qv::dot(NP, NQ), F = qv::dot(NQ, u);
  const double G = (4 - E * E) / 6, H = (2 * D + E * F) / G, K = (2 * F + E * D) / G;
  // This choice of H and K makes C1 - P perpendicular to NP and Q - C2 perpendicular to NQ. For P
  // = 0 and Q = 3 on an axis with both normals across it, H = K = 0 and the control points fall at
  // 1 and 2.
  const vec3 C1 = P + (L / 18) * (6 * u - 2 * H * NP + K * NQ);
  const vec3 C2 = Q - (L / 18) * (6 * u + H * NP - 2 * K * NQ);
  // Handles that point backwards or together span the chord would let the curve double back.
  if (qv::dot(C1 - P, u) <= 0 || qv::dot(Q - C2, u) <= 0 || L <= qv::dot((C1 - P) + (Q - C2), u)) return 0;
  const vec3 X = (P + 3 * C1 + 3 * C2 + Q) / 8;
  if (!want_normal) {
    for (int i = 0; i < 3; ++i) out[i] = X[i];
    return 1;
  }
  // A third of the curve's derivative at its middle; the length drops out when N is normalised.
  const vec3 V = 0.25 * (C1 - P) + 0.5 * (C2 - C1) + 0.25 * (Q - C2);
  const vec3 b1 = qv::cross(NP, unit(C1 - P)), b2 = qv::cross(NQ, unit(Q - C2));
  const vec3 b = 0.25 * b1 + 0.5 * unit(b1 + b2) + 0.25 * b2;
  const vec3 N = qv::cross(V, b);
  if (qv::dot(N, N) == 0) return 0;
  const vec3 n = unit(N);
  for (int i = 0; i < 3; ++i) {
    out[i] = X[i];
    normal[i] = n[i];
  }
  return 1;
}
