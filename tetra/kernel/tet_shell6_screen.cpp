/*
 * Decides whether the six elements around edge A-B are worth re-triangulating and prepares the
 * session record for a choice among 14 ring configurations. Both entry points run the same routine
 * and differ in the quality measure. It finds the worst present element, returns 100 when the
 * shell is to be left as it is, and otherwise tests the four possible triangles on ring edge
 * P6-P1, flagging in REJETT the configurations they rule out.
 */
#include "tet_shell6_screen.h"

#include <cmath>

#include "m_global_sd.h"
#include "tet_orient.h"

namespace qv::tetra {
namespace {

using geom::vertex;

struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

enum class Measure { Shape, Edge };

// Quality of (A, B, Pi, Pj) from b = B - A, u = Pi - A, w = Pj - A, with
// its orientation value d.
double ring_element_quality(Measure measure, Vec b, Vec u, Vec w, double d) {
  const Vec ub = u - b, wb = w - b, wu = w - u;
  // Dividing by the 3/2 power of the summed squared edges makes the value independent of size: a
  // unit corner has d = 1 and s = 9, giving 1/27, and doubling its edges gives 8/216, the same.
  if (measure == Measure::Edge) {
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
// A triangulated hexagon has exactly one triangle on a given side, so these four exclude each
// other: third points 5, 2, 3 and 4 leave 5, 5, 2 and 2 triangulations, 14 in all.
constexpr EdgeTriangle kRingEdgeTriangles[4] = {{1, 5}, {5, 2}, {9, 3}, {12, 4}};

double screen(const kint &k, const double *COOR, kint A, kint B, const kint *RING, Measure measure) {
  KernelRecord &r = tet_sd_record(k);
  const double *pa = vertex(COOR, A), *pb = vertex(COOR, B);
  const Vec b{pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  // A is stored with its own coordinates, B and the ring points relative to A.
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

  // The returns above leave REJETT as it was before the call; the flags describe this shell only
  // from here on.
  auto &rejett = r.m_est68r.REJETT;
  for (int m = 1; m <= 14; ++m) rejett(m) = 0;
  const double eps = r.m_voltes.EPS;
  bool invalid12 = false;
  for (const EdgeTriangle &e : kRingEdgeTriangles) {
    const Vec n = cross(p[6] - p[1], p[e.third] - p[1]);
    // Six times the signed volumes joining the triangle to A and to B; both are positive only when
    // the two ends lie on opposite sides of its plane.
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
    // Triangle 12 is settled after the loop because it needs the final flags: with 1, 2 and 3 all
    // rejected the screen gives up, otherwise only 4 and 14 are added.
    if (rejett(1) == 1 && rejett(2) == 1 && rejett(3) == 1) return 100;
    rejett(4) = rejett(14) = 1;
  }
  return q;
}

}  // namespace

double tet_shell6_screen(const kint &k, const double *COOR, const kint &A, const kint &B, const kint *RING) {
  return screen(k, COOR, A, B, RING, Measure::Shape);
}

double tet_shell6_rebalance_screen(const kint &k, const double *COOR, const kint &A, const kint &B,
                                   const kint *RING) {
  return screen(k, COOR, A, B, RING, Measure::Edge);
}

}  // namespace qv::tetra
