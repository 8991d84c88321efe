/*
 * Decides in two passes whether the six elements around an edge A-B are worth replacing, and which
 * triangulations of the ring P1..P6 could replace them. The first pass measures the present
 * elements, stores the shell relative to A in the record of k and tests the triangles on ring edge
 * P6-P1. The second reads that record back and tests the other triangles. Both mark failures in
 * REJETT, so their order is fixed and no other shell may be screened on the same k in between.
 */
#include "tetra/kernel/operators/tet_shell6_screen.h"

#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

using geom::vertex;

using Vec = qv::vec3;
using qv::cross;
using qv::dot;

enum class Measure { Shape, Edge };

// Quality of (A, B, Pi, Pj) from b = B - A, u = Pi - A, w = Pj - A, with
// its orientation value d.
double ring_element_quality(Measure measure, Vec b, Vec u, Vec w, double d) {
  const Vec ub = u - b, wb = w - b, wu = w - u;
  if (measure == Measure::Edge) {
    // The value does not depend on size: doubling all lengths multiplies d by 8 and s by 4, hence
    // s * sqrt(s) by 8. Unit vectors along the three axes give d = 1, s = 9 and 1 / 27.
    const double s = dot(b, b) + dot(u, u) + dot(w, w) + dot(ub, ub) + dot(wb, wb) + dot(wu, wu);
    return d / (s * std::sqrt(s));
  }
  const double origin[3] = {0, 0, 0}, pb[3] = {b.x, b.y, b.z}, pu[3] = {u.x, u.y, u.z}, pw[3] = {w.x, w.y, w.z};
  return geom::inverse_shape(origin, pb, pu, pw, d);
}

// The triangles on the ring edge P6-P1, with their third ring position.
struct EdgeTriangle {
  int t, third;
};
// A triangulation of a hexagon has exactly one triangle on a given side, so testing these four
// first can rule out whole groups of configurations cheaply.
constexpr EdgeTriangle kRingEdgeTriangles[4] = {{1, 5}, {5, 2}, {9, 3}, {12, 4}};

double screen(const kint &k, const double *COOR, kint A, kint B, const kint *RING, Measure measure) {
  KernelRecord &r = tet_sd_record(k);
  const double *pa = vertex(COOR, A), *pb = vertex(COOR, B);
  const Vec b{pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  r.m_est68l.AX = pa[0], r.m_est68l.AY = pa[1], r.m_est68l.AZ = pa[2];
  r.m_est68l.BX = b.x, r.m_est68l.BY = b.y, r.m_est68l.BZ = b.z;
  Vec p[7];  // p[i] = Pi - A
  for (int i = 1; i <= 6; ++i) {
    const double *q = vertex(COOR, RING[i - 1]);
    p[i] = {q[0] - pa[0], q[1] - pa[1], q[2] - pa[2]};
    r.m_est681.DCOOR1(i) = p[i].x, r.m_est682.DCOOR2(i) = p[i].y, r.m_est683.DCOOR3(i) = p[i].z;
  }

  double q = 0, dmin = 0, dmax = 0;
  for (int i = 1; i <= 6; ++i) {
    // The ring closes here: for i = 6 the next position is 6 % 6 + 1 = 1.
    const Vec &u = p[i], &w = p[i % 6 + 1];
    const double d = dot(cross(b, u), w);
    const double qi = ring_element_quality(measure, b, u, w, d);
    if (i == 1 || qi < q) q = qi;
    if (i == 1 || d < dmin) dmin = d;
    if (i == 1 || d > dmax) dmax = d;
  }
  if (q > r.m_compte.REFUS) return 100;
  // Even volumes leave nothing to rebalance; a flat or inverted element
  // always does.
  if (measure == Measure::Edge && dmin > 0 && dmax / dmin <= 1.75) return 100;

  // The returns of 100 above leave REJETT as an earlier call set it, so the second pass has a
  // meaning only after a screening that got past this point.
  auto &rejett = r.m_est68r.REJETT;
  for (int m = 1; m <= 14; ++m) rejett(m) = 0;
  const double eps = r.m_voltes.EPS;
  bool invalid12 = false;
  for (const EdgeTriangle &e : kRingEdgeTriangles) {
    const Vec n = cross(p[6] - p[1], p[e.third] - p[1]);
    // Both are positive only when A and B lie on opposite sides of the triangle. With P1 = (1, 0,
    // 0.5), third (0, 1, 0.5), P6 = (-1, 0, 0.5) and b = (0, 0, 1), n is (0, 0, -2) and both
    // volumes are 1; with b = (0, 0, 0.25), vb is -0.5.
    const double va = -dot(p[1], n), vb = dot(p[1] - b, n);
    // Not-a-number volumes count as invalid.
    if (!(va >= eps) || !(vb >= eps)) {
      if (e.t == 12) {
        invalid12 = true;
        continue;
      }
      for (int m = 1; m <= 14; ++m)
        for (kint t : kShell6Configurations[m - 1])
          if (t == e.t) rejett(m) = 1;
      continue;
    }
    r.m_est68v.WOL1(e.t) = va, r.m_est68v.WOL2(e.t) = vb;
    if (measure == Measure::Shape) r.m_est68w.W1(e.t) = n.x, r.m_est68w.W2(e.t) = n.y, r.m_est68w.W3(e.t) = n.z;
  }
  if (invalid12) {
    // This looks at the rejections made by the other three triangles, which is why triangle 12 is
    // only noted in the loop and settled after it.
    if (rejett(1) == 1 && rejett(2) == 1 && rejett(3) == 1) return 100;
    rejett(4) = rejett(14) = 1;
  }
  return q;
}

bool on_ring_edge(kint t) { return t == 1 || t == 5 || t == 9 || t == 12; }

}  // namespace

double tet_shell6_screen(const kint &k, const double *COOR, const kint &A, const kint &B, const kint *RING) {
  return screen(k, COOR, A, B, RING, Measure::Shape);
}

double tet_shell6_rebalance_screen(const kint &k, const double *COOR, const kint &A, const kint &B,
                                   const kint *RING) {
  return screen(k, COOR, A, B, RING, Measure::Edge);
}

namespace {

void second_screen(const kint &k, kint &FLAG, bool normals) {
  KernelRecord &r = tet_sd_record(k);
  auto &u = r.m_est68u;
  Vec p[7];
  for (int i = 1; i <= 6; ++i) p[i] = {r.m_est681.DCOOR1(i), r.m_est682.DCOOR2(i), r.m_est683.DCOOR3(i)};
  const Vec b{r.m_est68l.BX, r.m_est68l.BY, r.m_est68l.BZ};
  const Vec e1 = p[1] - b, e5 = p[5] - b, e2 = p[2] - b, u16 = p[6] - p[1], u23 = p[3] - p[2], u54 = p[4] - p[5];
  u.AE1 = e1.x, u.AE2 = e1.y, u.AE3 = e1.z;
  u.BE1 = e5.x, u.BE2 = e5.y, u.BE3 = e5.z;
  u.CE1 = e2.x, u.CE2 = e2.y, u.CE3 = e2.z;
  u.U16X = u16.x, u.U16Y = u16.y, u.U16Z = u16.z;
  u.U23X = u23.x, u.U23Y = u23.y, u.U23Z = u23.z;
  u.U54X = u54.x, u.U54Y = u54.y, u.U54Z = u54.z;
  u.U1AX = p[1].x, u.U1AY = p[1].y, u.U1AZ = p[1].z;
  u.U2AX = p[2].x, u.U2AY = p[2].y, u.U2AZ = p[2].z;
  u.U3AX = p[3].x, u.U3AY = p[3].y, u.U3AZ = p[3].z;
  u.U4AX = p[4].x, u.U4AY = p[4].y, u.U4AZ = p[4].z;
  u.U5AX = p[5].x, u.U5AY = p[5].y, u.U5AZ = p[5].z;
  u.U6AX = p[6].x, u.U6AY = p[6].y, u.U6AZ = p[6].z;

  // The ring-edge triangles were judged by the first screening; each of
  // the others is computed once, and a failure rejects every configuration
  // that holds it.
  auto &rejett = r.m_est68r.REJETT;
  const double eps = r.m_voltes.EPS;
  bool computed[21] = {};
  FLAG = 0;
  for (int m = 1; m <= 14; ++m) {
    if (rejett(m) == 1) continue;
    bool valid = true;
    for (kint t : kShell6Configurations[m - 1]) {
      // A failed triangle rejects all its holders, so one already computed and met again in a live
      // configuration has passed, and its stored volumes stand.
      if (on_ring_edge(t) || computed[t]) continue;
      computed[t] = true;
      const kint *v = kShell6Triangles[t - 1];
      // Corners (1, third, 6) would give the same normal as the first pass, so the signs of va and
      // vb mean the same in both.
      const Vec n = cross(p[v[2]] - p[v[0]], p[v[1]] - p[v[0]]);
      const double va = -dot(p[v[0]], n), vb = dot(p[v[0]] - b, n);
      if (!(va >= eps) || !(vb >= eps)) {
        for (int c = 1; c <= 14; ++c)
          for (kint w : kShell6Configurations[c - 1])
            if (w == t) rejett(c) = 1;
        valid = false;
        break;
      }
      r.m_est68v.WOL1(t) = va, r.m_est68v.WOL2(t) = vb;
      if (normals) r.m_est68w.W1(t) = n.x, r.m_est68w.W2(t) = n.y, r.m_est68w.W3(t) = n.z;
    }
    // FLAG ends as the highest valid configuration, or 0; lower ones may still be rejected, so a
    // reader must check REJETT too.
    if (valid) FLAG = m;
  }
}

}  // namespace

void tet_pattern_search_step_c(const kint &k, kint &FLAG) { second_screen(k, FLAG, false); }

void tet_shell6_valid_triangulations(const kint &k, kint &FLAG) { second_screen(k, FLAG, true); }

}  // namespace qv::tetra
