// Geometric operations the driver does not call: the circumcentre, a check
// that the kept triangulation is Delaunay, a line intersection.

#include <cmath>

#include "plexura/kernel/xotms_m/xotms.h"

// Computes triangle circumcentres and line intersections in the (u, v) plane, and uses the
// circumcentres to check a finished triangulation. The check reads the `msh` block, changes
// nothing in it and reports through log lines only. Distances are plain Euclidean ones, so a mesh
// built for an anisotropic metric can draw warnings.
bool xotms_circumcentre(const xoqms_msh &m, const xotms_simplex &t, double *x, double *y) {
  const xotms_vertex &a = m.vx[t.vertices[0]], &b = m.vx[t.vertices[1]], &c = m.vx[t.vertices[2]];
  // The centre X solves (b-a).X = c1 and (c-a).X = c2 by Cramer's rule. For (0,0), (2,0), (0,2):
  // c1 = c2 = 2, det = 4, centre (1,1).
  const double c1 = ((b.u * b.u + b.v * b.v) - a.u * a.u - a.v * a.v) / 2;
  const double c2 = ((c.u * c.u + c.v * c.v) - a.u * a.u - a.v * a.v) / 2;
  const double det = (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
  if (det == 0 || !std::isfinite(det)) {
    *x = (a.u + b.u + c.u) / 3, *y = (a.v + b.v + c.v) / 3;
    return false;
  }
  *x = (c1 * (c.v - a.v) - c2 * (b.v - a.v)) / det;
  *y = ((b.u - a.u) * c2 - (c.u - a.u) * c1) / det;
  return true;
}

void xotms_check_delaunay(xow *w) {
  const xoqms_msh &m = w->msh;
  auto kept = [&](int t) { return t >= 1 && m.sx.holds(t) && m.sx[t].ref >= 1 && m.sx[t].ref <= m.nsd; };
  for (int t = 1; t <= m.nt && m.sx.holds(t); ++t) {
    if (!kept(t)) continue;
    const xotms_simplex &s = m.sx[t];
    bool ok = true;
    for (int k = 0; k < 3; ++k) ok = ok && m.vx.holds(s.vertices[k]) && s.vertices[k] >= 1;
    double x = 0, y = 0;
    if (!ok || !xotms_circumcentre(m, s, &x, &y)) continue;  // a flat triangle has no circle
    const xotms_vertex &a = m.vx[s.vertices[0]];
    const double rho = std::hypot(a.u - x, a.v - y);
    for (int k = 0; k < 3; ++k) {
      const int n = s.neighbours[k], side = s.neighbour_sides[k];
      if (!kept(n) || side < 0 || side > 2) continue;
      // The vertex facing a side carries the side's own number, so the neighbour's side number
      // gives the vertex across the edge.
      const int facing = m.sx[n].vertices[side];
      if (facing < 1 || !m.vx.holds(facing)) continue;
      const double ratio = std::hypot(m.vx[facing].u - x, m.vx[facing].v - y) / rho;
      // There is no tolerance: rounding on four cocircular points can give 0.9999999, which prints
      // as 1.000000.
      if (ratio < 1) xo_send(w, "      warning Delaunay violation %f --> simplex %d -- vertex %d\n", ratio, t, facing);
    }
  }
}

void xotms_line_intersection(const double P1[2], const double P2[2], const double Q1[2], const double Q2[2],
                             double out[2]) {
  const double g = (P2[0] - P1[0]) * (Q1[1] - Q2[1]) - (P2[1] - P1[1]) * (Q1[0] - Q2[0]);
  if (g != 0) {
    // s is the position along P1P2 and is not limited to 0..1, since the lines are infinite. For
    // (0,0)-(2,2) and (0,2)-(2,0), g = 8 and s = 0.5, giving (1,1).
    const double s = ((Q1[0] - P1[0]) * (Q1[1] - Q2[1]) - (Q1[1] - P1[1]) * (Q1[0] - Q2[0])) / g;
    out[0] = P1[0] + s * (P2[0] - P1[0]), out[1] = P1[1] + s * (P2[1] - P1[1]);
    return;
  }
  // Parallel: the foot of the perpendicular from P1 on Q1Q2 (Q1 itself when
  // that line is a point).
  const double d[2] = {Q2[0] - Q1[0], Q2[1] - Q1[1]};
  const double len2 = d[0] * d[0] + d[1] * d[1];
  const double t = len2 > 0 ? ((P1[0] - Q1[0]) * d[0] + (P1[1] - Q1[1]) * d[1]) / len2 : 0;
  out[0] = Q1[0] + t * d[0], out[1] = Q1[1] + t * d[1];
}
