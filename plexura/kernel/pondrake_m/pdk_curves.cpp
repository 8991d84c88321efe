// The decimation tool's curves over simplex edges: end tangents of ridge
// edges (along the ridge line) and of smooth edges (across the end
// normals), and the middle of the curve over a ridge edge.

#include <cstdint>

#include "common/numerics/vec.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

constexpr std::uint8_t kRidgeLine = 2;
constexpr std::uint8_t kRectified = 252;

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }

// Read as a signed byte, 2 or -2: a vertex on a ridge line, a corner among
// them included.
bool on_ridge_line(std::uint8_t type) { return type == 2 || type == 254; }

// The tangent at an end on a ridge line: along the line from its other
// neighbour W to the far end, a third of the edge long; none when W is missing
// or at the far end.
bool line_tangent(const pondrake_mesh *m, int w, const vec3 &far, double length, vec3 *out) {
  if (w == 0) return false;
  const vec3 d = far - at(m, w);
  const double l = qv::norm(d);
  if (l == 0) return false;
  *out = d * (length / (3 * l));
  return true;
}

vec3 corner_normal(const pondrake_mesh *m, int s, int corner) { return vec3::of(m->gy[m->sx[s].nrm[corner]].n); }

}  // namespace

int pdk_ridge_end_tangents(const pondrake_mesh *m, int s, int k, double a_out[3], double b_out[3]) {
  const pdk_simplex &x = m->sx[s];
  const int p = x.v[m->next3[k + 1]], q = x.v[m->next3[k + 2]];
  const vec3 P = at(m, p), Q = at(m, q), d = Q - P;
  const double L = qv::norm(d);
  vec3 A = d / 3, B = -d / 3;
  bool has_a = false, has_b = false;
  if (m->vx[p].type == kRidgeLine) has_a = line_tangent(m, pdk_ridge_neighbour(m, s, m->next3[k + 2], 2, p), Q, L, &A);
  if (m->vx[q].type == kRidgeLine) has_b = line_tangent(m, pdk_ridge_neighbour(m, s, m->next3[k + 1], 1, q), P, L, &B);
  if (has_a && !has_b) B = (P + A - Q) / 2;
  if (has_b && !has_a) A = (Q + B - P) / 2;
  A.store(a_out);
  B.store(b_out);
  return 1;
}

int pdk_smooth_end_tangents(const pondrake_mesh *m, int s, int k, double a_out[3], double b_out[3]) {
  const pdk_simplex &x = m->sx[s];
  const int cp = m->next3[k + 1], cq = m->next3[k + 2];
  const int p = x.v[cp], q = x.v[cq];
  const auto end_normal = [&](int v, int corner) {
    if (m->vx[v].type == kRectified && x.adj[k] != 0)
      return qv::normalized(vec3::of(x.n) + vec3::of(m->sx[x.adj[k]].n));
    return corner_normal(m, s, corner);
  };
  const vec3 np = end_normal(p, cp), nq = end_normal(q, cq);
  const vec3 d = at(m, q) - at(m, p);
  const double L = qv::norm(d);
  if (L == 0) return 0;
  const vec3 u = d / L;
  const double ap = qv::dot(np, u), aq = qv::dot(nq, u), w = qv::dot(np, nq);
  const double D = (4 - w * w) / 6, C = (2 * ap + w * aq) / D, E = (2 * aq + w * ap) / D;
  const vec3 A = (L / 18) * (6 * u - 2 * C * np + E * nq);
  const vec3 B = -(L / 18) * (6 * u + C * np - 2 * E * nq);
  A.store(a_out);
  B.store(b_out);
  return qv::dot(A, u) > 0 && qv::dot(B, u) < 0 && qv::dot(A - B, u) < L ? 1 : 0;
}

int pdk_ridge_midpoint(const pondrake_mesh *m, int s, int k, int want_normals, double point[3], double normal1[3],
                       double normal2[3]) {
  const pdk_simplex &x = m->sx[s];
  const int cp = m->next3[k + 1], cq = m->next3[k + 2];
  const int p = x.v[cp], q = x.v[cq];
  double a[3], b[3];
  pdk_ridge_end_tangents(m, s, k, a, b);
  const vec3 P = at(m, p), Q = at(m, q), P1 = P + vec3::of(a), P2 = Q + vec3::of(b);
  ((P + 3 * P1 + 3 * P2 + Q) / 8).store(point);
  if (!want_normals) return 1;
  const vec3 tp = qv::normalized(P1 - P), tq = qv::normalized(Q - P2);
  const vec3 mid = 0.25 * (P1 - P) + 0.5 * (P2 - P1) + 0.25 * (Q - P2);
  // The normal on one side, from that side's normals at P and Q.
  const auto side_normal = [&](const vec3 &np, const vec3 &nq, double out[3]) {
    const vec3 bp = qv::cross(np, tp), bq = qv::cross(nq, tq);
    const vec3 bm = qv::normalized(bp + bq);
    const vec3 n = qv::cross(mid, 0.25 * bp + 0.5 * bm + 0.25 * bq);
    if (qv::norm2(n) == 0) return false;
    qv::normalized(n).store(out);
    return true;
  };
  const vec3 np = corner_normal(m, s, cp), nq = corner_normal(m, s, cq);
  if (!side_normal(np, nq, normal1)) return 0;
  const int other = x.adj[k];
  vec3 onp, onq;
  if (other != 0) {
    const int e = x.adjloc[k];
    const pdk_simplex &y = m->sx[other];
    onq = on_ridge_line(m->vx[q].type) ? corner_normal(m, other, m->next3[e + 1]) : vec3::of(y.n);
    onp = on_ridge_line(m->vx[p].type) ? corner_normal(m, other, m->next3[e + 2]) : vec3::of(y.n);
    if (!side_normal(onp, onq, normal2)) return 0;
  }
  if (!on_ridge_line(m->vx[p].type) && !on_ridge_line(m->vx[q].type)) {
    const vec3 n1 = np + nq;
    if (qv::norm2(n1) == 0) return 0;
    qv::normalized(n1).store(normal1);
    if (other != 0) {
      const vec3 n2 = onp + onq;
      if (qv::norm2(n2) == 0) return 0;
      qv::normalized(n2).store(normal2);
    }
  }
  return 1;
}
