/*
 * Decides whether lines, triangles and boxes meet, using signed distances and areas. The triangle
 * pair test works in stages, each able to end it: bounding boxes, then the points of each triangle
 * against the plane of the other. What survives goes either to the in-plane test or to a
 * comparison of the intervals that both triangles cut on the common line of their planes. The
 * functions keep no state between calls; results go to the caller's arrays or record, and the pair
 * tests also return the flag.
 */
#include "hybrid/kernel/geometry/hyb_predicates.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"

namespace {

using qv::vec3;

void miss(hyb_intersection *out) { *out = {0, 0, 0, 0, 0}; }

// Stores the flag with a zero point and parameter and hands the flag back, so the pair tests can
// fill the record and return in one statement.
int hit(hyb_intersection *out, int h) {
  *out = {h, 0, 0, 0, 0};
  return h;
}

vec3 at(const double *t, int i) { return vec3::of(t + 3 * i); }

// ((q - p) x (r - p)) . n
double area(vec3 p, vec3 q, vec3 r, vec3 n) { return qv::dot(qv::cross(q - p, r - p), n); }

// Barycentric coordinates of p in triangle q (in the plane of unit normal n).
void barycentric(double b[3], vec3 p, const double *q, vec3 n) {
  const vec3 q0 = at(q, 0), q1 = at(q, 1), q2 = at(q, 2);
  // Twice the signed area of q along n. Dividing by it cancels the sign, so the coordinates are
  // non-negative inside q whichever way q winds about n; q needs a non-zero area. b[i] is zero on
  // the edge opposite vertex i.
  const double s = qv::dot(qv::cross(q0 - q1, q0 - q2), n);
  b[0] = area(p, q1, q2, n) / s;
  b[1] = area(p, q2, q0, n) / s;
  b[2] = area(p, q0, q1, n) / s;
}

bool all_small(const double d[3]) { return std::fabs(d[0]) < 1e-12 && std::fabs(d[1]) < 1e-12 && std::fabs(d[2]) < 1e-12; }
bool one_side(const double d[3]) {
  return (d[0] > 0 && d[1] > 0 && d[2] > 0) || (d[0] < 0 && d[1] < 0 && d[2] < 0);
}

}  // namespace

void hyb_segment_triangle_intersection(hyb_intersection *out, const double *o, const double *s, const double *e,
                                       const double *t0, const double *t1, const double *t2) {
  const vec3 T0 = vec3::of(t0), T1 = vec3::of(t1), T2 = vec3::of(t2), O = vec3::of(o);
  const vec3 n = qv::triangle_normal(T0, T1, T2);
  const vec3 d = vec3::of(e) - vec3::of(s);
  const double g = qv::dot(n, d);
  // n is not normalised, so this cutoff scales with the triangle's area and the length of d as
  // well as with the angle between line and plane.
  if (g > -1e-15 && g < 1e-15) return miss(out);
  // With this sign the plane point is O - t d, which is why -t is stored as the parameter along d.
  // It is not clamped: a hit may lie behind o or beyond the length of e - s.
  const double t = qv::dot(O - T1, n) / g;
  const vec3 x = O - t * d;
  // Each term is the signed area facing one vertex. Zero is accepted, so a point on an edge or a
  // corner counts as a hit.
  if (area(x, T1, T2, n) >= 0 && area(x, T2, T0, n) >= 0 && area(x, T0, T1, n) >= 0) {
    *out = {1, x.x, x.y, x.z, -t};
    return;
  }
  miss(out);
}

// std::min/max, not fmin/fmax: these run for every candidate pair and the
// library calls are not inlined (coordinates are never NaN here).
int hyb_triangle_boxes_overlap(const double *a, const double *b) {
  for (int axis = 0; axis < 3; ++axis) {
    const double alo = std::min({a[axis], a[3 + axis], a[6 + axis]});
    const double bhi = std::max({b[axis], b[3 + axis], b[6 + axis]});
    // Strict comparison: boxes that share just a face, an edge or a corner still overlap.
    if (bhi < alo) return 0;
    const double ahi = std::max({a[axis], a[3 + axis], a[6 + axis]});
    const double blo = std::min({b[axis], b[3 + axis], b[6 + axis]});
    if (ahi < blo) return 0;
  }
  return 1;
}

int hyb_triangle_meets_box(const double *t, const double lo[3], const double hi[3]) {
  // In the box's centred frame, where the box is [-h, h] on each axis.
  double c[3], h[3];
  // Centre and half size of the box. Centring makes the box's projection on any axis symmetric, so
  // one radius describes it.
  for (int a = 0; a < 3; ++a) c[a] = 0.5 * (lo[a] + hi[a]), h[a] = 0.5 * (hi[a] - lo[a]);
  const vec3 centre = vec3::of(c);
  const vec3 v[3] = {at(t, 0) - centre, at(t, 1) - centre, at(t, 2) - centre};
  for (int a = 0; a < 3; ++a) {
    const double p0 = t[a] - c[a], p1 = t[3 + a] - c[a], p2 = t[6 + a] - c[a];
    if (std::min({p0, p1, p2}) > h[a] || std::max({p0, p1, p2}) < -h[a]) return 0;
  }
  // The box projects on the axis to [-r, r] and the triangle to the range of its three dot
  // products; a gap proves them apart. With h = (1, 1, 1) and axis (1, 1, 0), r is 2, so a
  // triangle projecting to 3..5 is separated. The axis needs no unit length because both sides
  // scale alike. A zero axis, from an edge parallel to a box side, gives 0 > 0 and separates
  // nothing.
  auto separates = [&](vec3 axis) {
    const double p0 = qv::dot(v[0], axis), p1 = qv::dot(v[1], axis), p2 = qv::dot(v[2], axis);
    const double r = h[0] * std::fabs(axis.x) + h[1] * std::fabs(axis.y) + h[2] * std::fabs(axis.z);
    return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
  };
  const vec3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
  if (separates(qv::cross(e[0], e[1]))) return 0;
  const vec3 units[3] = {vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}};
  for (const vec3 &edge : e)
    for (const vec3 &u : units)
      if (separates(qv::cross(edge, u))) return 0;
  return 1;
}

void hyb_triangle_plane_distances(double out_distances[3], double out_normal[3], const double *p, const double *t) {
  const vec3 n = qv::normalized(qv::triangle_normal(at(t, 0), at(t, 1), at(t, 2)));
  // Puts the plane through t's first point, so distances are positive on the side n points to.
  const double offset = -qv::dot(n, at(t, 0));
  for (int k = 0; k < 3; ++k) out_distances[k] = qv::dot(n, at(p, k)) + offset;
  n.store(out_normal);
}

// Contact in the plane means a vertex of one triangle lies in the other, or two edges cross. The
// vertex tests come first and also catch full containment, where no edges cross.
int hyb_coplanar_triangles_intersect(hyb_intersection *out, const double *n_, const double *a, const double *b) {
  const vec3 n = vec3::of(n_);
  double ba[3][3], ab[3][3];  // ba[i]: A's point i in B; ab[p]: B's point p in A
  for (int i = 0; i < 3; ++i) barycentric(ba[i], at(a, i), b, n);
  for (int i = 0; i < 3; ++i)
    if (ba[i][0] >= 0 && ba[i][1] >= 0 && ba[i][2] >= 0) return hit(out, 1);
  for (int p = 0; p < 3; ++p) barycentric(ab[p], at(b, p), a, n);
  for (int p = 0; p < 3; ++p)
    if (ab[p][0] >= 0 && ab[p][1] >= 0 && ab[p][2] >= 0) return hit(out, 1);
  // Edge (Ai, Aj) is opposite A's vertex k, (Bp, Bq) opposite B's vertex r:
  // they cross when each edge's ends lie strictly apart about the other's line.
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    for (int r = 0; r < 3; ++r) {
      const int p = (r + 1) % 3, q = (r + 2) % 3;
      // Coordinate r has opposite signs at Ai and Aj when they lie on either side of line BpBq;
      // coordinate k says the same of Bp and Bq about A's edge. The strict signs leave out a
      // touching endpoint, which the closed vertex tests above cover.
      if (ba[i][r] * ba[j][r] < 0 && ab[p][k] * ab[q][k] < 0) return hit(out, 1);
    }
  }
  return hit(out, 0);
}

// Finds the vertex w alone on its side of the plane and cuts the two edges leaving it. The
// distances must not all be zero or all share one sign, or a division below can have a zero
// denominator; the triangle pair test returns before calling in those cases.
void hyb_triangle_plane_interval(const double *direction, const double d[3], double out[2], const double *v0,
                                 const double *v1, const double *v2) {
  int zeros = 0, last_zero = -1, nonzero = -1;
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) {
      ++zeros;
      last_zero = i;
    } else {
      nonzero = i;
    }
  }
  int w;
  // Two distances of equal sign leave the third vertex alone: d = (1, 2, -1) gives w = 2.
  if (zeros == 0)
    w = d[0] * d[1] > 0 ? 2 : d[1] * d[2] > 0 ? 0 : 1;
  else if (zeros == 1)
    // A vertex on the plane stands alone only when the other two lie on
    // one side; when they straddle it the segment runs from that vertex
    // to the far edge, so either of them is the lone one.
    w = d[(last_zero + 1) % 3] * d[(last_zero + 2) % 3] < 0 ? (last_zero + 1) % 3 : last_zero;
  else if (zeros == 2)
    w = nonzero;
  else
    w = 1;
  const double ax = std::fabs(direction[0]), ay = std::fabs(direction[1]), az = std::fabs(direction[2]);
  // Projecting on the largest component of the direction keeps the order of points along the line
  // and avoids an axis on which they would collapse together.
  const int axis = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
  const double p[3] = {v0[axis], v1[axis], v2[axis]};
  const int a = (w + 1) % 3, b = (w + 2) % 3;
  // Linear interpolation to where the distance reaches zero on edge a-w. For d = (0, 3, -1), w is
  // 1, a is 2 and b is 0: this end lies a quarter of the way from vertex 2 to vertex 1, and the
  // other end is vertex 0 itself.
  out[0] = p[a] + (p[w] - p[a]) * d[a] / (d[a] - d[w]);
  out[1] = p[b] + (p[w] - p[b]) * d[b] / (d[b] - d[w]);
}

int hyb_triangle_triangle_intersection(hyb_intersection *out, const double *a, const double *b) {
  if (!hyb_triangle_boxes_overlap(a, b)) return hit(out, 0);
  double da[3], nb[3], db[3], na[3];
  hyb_triangle_plane_distances(da, nb, a, b);
  // Must precede the one-side test: distances of 1e-13 at all three points share a sign, yet count
  // as lying in the plane.
  if (all_small(da)) return hyb_coplanar_triangles_intersect(out, nb, a, b);
  if (one_side(da)) return hit(out, 0);
  hyb_triangle_plane_distances(db, na, b, a);
  if (all_small(db)) return hyb_coplanar_triangles_intersect(out, na, a, b);
  if (one_side(db)) return hit(out, 0);
  double line[3];
  qv::cross3(na, nb, line);
  double ia[2], ib[2];
  // Both calls get the same direction and so pick the same axis; otherwise the two intervals could
  // not be compared.
  hyb_triangle_plane_interval(line, da, ia, a, a + 3, a + 6);
  hyb_triangle_plane_interval(line, db, ib, b, b + 3, b + 6);
  const double alo = std::min(ia[0], ia[1]), ahi = std::max(ia[0], ia[1]);
  const double blo = std::min(ib[0], ib[1]), bhi = std::max(ib[0], ib[1]);
  return hit(out, !(ahi < blo || bhi < alo));
}

void hyb_front_quad_triangles(const hyb_front *front, int f, double *out0, double *out1, double *out2, double *out3) {
  double p[4][3] = {};
  for (int i = 0; i < 4; ++i) {
    const int v = front->faces[f].v[kHybFaceVertex + i];
    // The fourth vertex of a triangle face is -1; skipping it leaves that point at zero and avoids
    // indexing verts with a negative number.
    if (v < 0) continue;
    p[i][0] = front->verts[v].x, p[i][1] = front->verts[v].y, p[i][2] = front->verts[v].z;
  }
  // The first two triples split the face along diagonal 0-2, the last two along 1-3. Each output
  // needs room for nine doubles.
  const int split[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}};
  double *out[4] = {out0, out1, out2, out3};
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c) out[t][3 * i + c] = p[split[t][i]][c];
}
