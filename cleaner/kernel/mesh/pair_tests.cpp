// Pair tests of the collision machinery: the overlap sweep of two triangles
// in their mid-plane frame, the pair classes on top of it, the local pair
// test that first matches vertices by position, and the point-on-edge
// confirmation.

#include "cleaner/kernel/mesh/pair_tests.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

// Link words and triangle pointers can hold marker values from kFirstMarker upwards instead of
// addresses, so this test has to come before such a value is dereferenced.
bool reserved(std::uintptr_t v) { return v >= kFirstMarker; }

vec3 position(const Stl_Point *p) { return {p->x, p->y, p->z}; }

vec3 stored_normal(const Stl_Triangle *t) { return {t->normal[0], t->normal[1], t->normal[2]}; }

// The order of the checks matters: null and marker values are refused before real() reads the
// triangle, and the vertices are read only once the triangle is known to be real. One freed vertex
// is enough to refuse it.
bool usable(const Stl_Triangle *t) {
  if (!t || reserved(reinterpret_cast<std::uintptr_t>(t)) || !t->real()) return false;
  for (const Stl_Point *p : t->vertex)
    if (p->freed()) return false;
  return true;
}

// Y of the slot's value interpolated between two slices at parameter m.
Stl_OverlapSlice between(const Stl_OverlapSlice &s1, const Stl_OverlapSlice &s2, double x, double m) {
  // Starting from a copy of s1 carries over the orientations, which stay valid along the strip,
  // but also its ranks and overlap, which do not fit the new Y values. The caller must run order()
  // on the result before using them.
  Stl_OverlapSlice s = s1;
  s.x = x;
  for (int k = 0; k < 4; ++k) {
    s.y[k] = s1.y[k] + m * (s2.y[k] - s1.y[k]);
    s.h[k] = s1.h[k] + m * (s2.h[k] - s1.h[k]);
  }
  return s;
}

// The lowest and highest of the four Y values more than t apart.
bool spans(const Stl_OverlapSlice &s, double t) { return s.y[s.rank[3]] - s.y[s.rank[0]] > t; }

// The cross product of first-to-middle and first-to-last gives the turn. For (0,0), (1,-1), (2,0)
// it is 1*0 - (-1)*2 = 2, so the answer is 0 and the middle vertex lies below the long edge. A
// flat triangle also gives 0.
int orientation(const cln_frame_point *v) {
  const double c = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
  return c < 0 ? -1 : 0;
}

// Turns around vertex i of t through neighbour links, one direction, until
// back at t, at a missing link or after `steps` triangles; true as soon as
// visit answers true for a triangle met (t itself not included).
template <class F>
bool turn_around(const Stl_Triangle *t, int i, int steps, F visit) {
  const Stl_Point *v = t->vertex[i];
  const Stl_Triangle *cur = t;
  int e = kPrev[i];  // the edge of t leaving vertex i
  // The step limit ends the walk on a fan whose links never lead back to t.
  for (int n = 0; n < steps; ++n) {
    const std::uintptr_t link = cur->neighbour[e];
    if (!link || reserved(link)) return false;
    const Stl_Triangle *u = cln_link_triangle(link);
    if (u == t || !u->real()) return false;
    if (visit(u)) return true;
    const int j = cln_link_edge(link);
    int p = -1;
    for (int q = 0; q < 3; ++q)
      if (u->vertex[q] == v) p = q;
    if (p < 0) return false;
    cur = u;
    // Two edges of u meet at the pivot vertex p, numbered kNext[p] and kPrev[p]. The walk came in
    // through j, so it leaves by the other one; taking j again would step straight back.
    e = kNext[p] == j ? kPrev[p] : kNext[p];
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The overlap sweep.

void cln_sort3_by_x(const cln_frame_point *v, int *o) {
  // Three compare-and-swap steps sort the indices. With X values 2, 1, 0 the order goes 0,1,2 to
  // 1,0,2 to 1,2,0 to 2,1,0. The first comparison accepts equality, so a tie between vertices 0
  // and 1 puts 1 first.
  int a = 0, b = 1, c = 2;
  if (v[b].x <= v[a].x) std::swap(a, b);
  if (v[c].x < v[b].x) std::swap(b, c);
  if (v[b].x < v[a].x) std::swap(a, b);
  o[0] = a, o[1] = b, o[2] = c;
}

int cln_point_near_segment(const double *p1, const double *p2, const double *p, double t) {
  for (int k = 0; k < 3; ++k)
    if (p[k] < std::min(p1[k], p2[k]) - t || p[k] > std::max(p1[k], p2[k]) + t) return 0;
  const vec3 a = vec3::of(p1), d = vec3::of(p2) - a, q = vec3::of(p) - a;
  const double r = qv::norm(d);
  if (r < 5 * t) return 0;
  // The length of the cross product is the distance from the line times r, so the comparison with
  // t * r needs no division.
  if (qv::norm(qv::cross(q, d)) > t * r) return 0;
  // u is the signed distance along the segment from p1. On a segment of length 10 with t = 1, u =
  // 0.5 gives 1, u = 9.5 gives 2 and u = 5 gives 3. The minimum length of 5 t checked above keeps
  // the two end zones apart.
  const double u = qv::dot(q, d) / r;
  if (std::fabs(u) < 1e-6 * t) return 0;
  if (std::fabs(u) < t) return 1;
  const double c = std::fabs(u - r);
  if (c < 1e-6 * t) return 0;
  if (c < t) return 2;
  return u > 0 && u < r ? 3 : 0;
}

// x must be set before this call, as the edge is evaluated there. An edge almost parallel to Y has
// no usable slope, so it takes the values of q, its later end; the clamp keeps an x slightly off
// the edge from extrapolating.
void Stl_OverlapSlice::setEdge(const cln_frame_point &p, const cln_frame_point &q, int slot, double tol) {
  if (q.x - p.x > 1e-5 * tol) {
    const double t = std::clamp((x - p.x) / (q.x - p.x), 0.0, 1.0);
    y[slot] = p.y + t * (q.y - p.y);
    h[slot] = p.z + t * (q.z - p.z);
  } else {
    y[slot] = q.y;
    h[slot] = q.z;
  }
}

void Stl_OverlapSlice::order(Stl_OverlapAccumulator &acc) {
  // A counter-clockwise triangle has its short edge below its long edge.
  lowA = orientA == 0 ? y[0] : y[1], highA = orientA == 0 ? y[1] : y[0];
  lowB = orientB == 0 ? y[2] : y[3], highB = orientB == 0 ? y[3] : y[2];
  for (int k = 0; k < 4; ++k) rank[k] = k;
  std::sort(rank, rank + 4, [this](int i, int j) { return y[i] < y[j]; });
  // The common length is the lower top minus the higher bottom: A from 0 to 4 and B from 1 to 6
  // give 4 - 1 = 3. Intervals 0 to 1 and 3 to 5 give -2, the gap with its sign turned.
  overlap = std::min(highA, highB) - std::max(lowA, lowB);
  acc.maxSliceA = std::max(acc.maxSliceA, highA - lowA);
  acc.maxSliceB = std::max(acc.maxSliceB, highB - lowB);
  // Slices that lie apart still count for the largest slice lengths above, but must not feed the
  // height ranges, which describe the overlap alone.
  if (overlap < -1e-4 * acc.minStep) return;
  // The heights at the two ends of the common interval.
  for (int k = 1; k <= 2; ++k) {
    // When the intervals overlap, the second and third Y values in order bound the common part, so
    // ranks 1 and 2 name the edges passing through its ends.
    const int slot = rank[k];
    const double z = h[slot];
    const bool ofA = slot < 2;
    double &ownMin = ofA ? acc.minHeightA : acc.minHeightB, &ownMax = ofA ? acc.maxHeightA : acc.maxHeightB;
    double &otherMin = ofA ? acc.minHeightB : acc.minHeightA, &otherMax = ofA ? acc.maxHeightB : acc.maxHeightA;
    ownMin = std::min(ownMin, z), ownMax = std::max(ownMax, z);
    // The frame's plane bisects the planes of the two triangles, so where one is at height z the
    // other is at -z. This gives the other triangle's height without interpolating inside it.
    otherMin = std::min(otherMin, -z), otherMax = std::max(otherMax, -z);
  }
}

double Stl_OverlapAccumulator::strip(const Stl_OverlapSlice &s1, const Stl_OverlapSlice &s2, double tol) {
  // The budget is shared by both halves of every split below one strip, not counted per depth.
  // Starting at 10, nine calls do their work and later ones return 0, which bounds the recursion.
  if (budget-- < 2) return 0;
  const double width = s2.x - s1.x;
  static constexpr int kPairs[4][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};
  for (const auto &pair : kPairs) {
    const double d1 = s1.y[pair[0]] - s1.y[pair[1]], d2 = s2.y[pair[0]] - s2.y[pair[1]];
    if (!(d1 * d2 < 0)) continue;
    if (width <= 0.01 * tol) return 0;
    // The Y difference of the two edges is linear in X, so its zero lies at this fraction of the
    // strip. With d1 = 3 and d2 = -1, m is 0.75; on a strip from X 0 to 4 the edges cross at X 3.
    const double m = d1 / (d1 - d2);
    if (m < 0.001 || m > 0.999) continue;
    // Split at the crossing; the band of +-0.001 around it counts nothing.
    const double xs = s1.x + m * width;
    double area = 0;
    if (m - 0.001 > 0) {
      Stl_OverlapSlice left = between(s1, s2, xs, m - 0.001);
      left.order(*this);
      area += strip(s1, left, tol);
    }
    if (m + 0.001 < 1) {
      Stl_OverlapSlice right = between(s1, s2, xs, m + 0.001);
      right.order(*this);
      area += strip(right, s2, tol);
    }
    return area;
  }
  // With no crossing left to split at, the common length is taken as linear between the slices and
  // the strip as a trapezoid: lengths 2 and 4 over a width of 3 give 0.5 * 6 * 3 = 9. Negative
  // overlaps count as 0.
  const double o1 = std::max(0.0, s1.overlap), o2 = std::max(0.0, s2.overlap);
  const double s = o1 + o2;
  if (s > 0) {
    overlapLength += width;
    maxWidth = std::max({maxWidth, o1, o2});
  }
  return 0.5 * s * width;
}

double cln_overlap_sweep(Stl_OverlapAccumulator &acc, const cln_frame_point *a, const cln_frame_point *b,
                         int *touch, double tol) {
  *touch = 0;
  // Only the slice maxima are reset here. The height ranges, overlapLength, maxWidth and minStep
  // must be prepared by the caller before the sweep.
  acc.maxSliceA = acc.maxSliceB = 0;
  if (b[0].x - a[2].x > tol) {
    acc.contact = 0;
    return 0;
  }
  if (b[0].x > a[2].x) {
    // The X ranges touch: a contact only when a vertex sits on the other's edge.
    acc.contact = 0;
    if (b[0].y != a[2].y) return 0;
    const double t = acc.minStep;
    // Passing &x as a point relies on x, y and z of cln_frame_point lying one after another as
    // doubles.
    const double *a1 = &a[1].x, *a0 = &a[0].x, *a2 = &a[2].x, *b0 = &b[0].x, *b1 = &b[1].x, *b2 = &b[2].x;
    if (cln_point_near_segment(b0, b1, a2, t) || cln_point_near_segment(b0, b2, a2, t) ||
        cln_point_near_segment(a2, a1, b0, t) || cln_point_near_segment(a0, a2, b0, t)) {
      acc.contact = 4;
      return -1;
    }
    return 0;
  }
  Stl_OverlapSlice prev, cur;
  cur.x = b[0].x;
  // The sweep starts where B starts, since nothing is shared before that. A may already be past
  // its middle vertex there, in which case its short edge is the one from middle to last.
  int ia = b[0].x <= a[1].x ? 1 : 2, ib = 1;  // the next vertex of each
  cur.setEdge(a[ia - 1], a[ia], 0, tol);
  cur.setEdge(a[0], a[2], 1, tol);
  cur.y[2] = cur.y[3] = b[0].y;
  cur.h[2] = cur.h[3] = b[0].z;
  cur.orientA = orientation(a), cur.orientB = orientation(b);
  cur.order(acc);
  if (std::fabs(cur.overlap) < tol && std::fabs(b[0].z) < tol && spans(cur, tol)) *touch = 1;
  double area = 0;
  for (;;) {
    prev = cur;
    // The sweep moves to the nearer of the two next vertices, B's on a tie. With A at X 0, 2, 6
    // and B at X 1, 4, 5 it starts at 1 and stops at 2, 4 and 5, giving three strips.
    const bool atA = a[ia].x < b[ib].x;
    const cln_frame_point &v = atA ? a[ia] : b[ib];
    const int next = atA ? ia : ib;
    const cln_frame_point *own = atA ? a : b, *other = atA ? b : a;
    const int otherNext = atA ? ib : ia;
    const int s = atA ? 0 : 2, o = atA ? 2 : 0;
    cur.x = v.x;
    cur.y[s] = v.y, cur.h[s] = v.z;
    // At the middle vertex the short edge is at the vertex itself while the long edge must be
    // interpolated. At the last vertex both edges end in the same point.
    if (next == 1) cur.setEdge(own[0], own[2], s + 1, tol);
    else cur.y[s + 1] = v.y, cur.h[s + 1] = v.z;
    cur.setEdge(other[otherNext - 1], other[otherNext], o, tol);
    cur.setEdge(other[0], other[2], o + 1, tol);
    cur.order(acc);
    if (std::fabs(cur.overlap) < tol && std::fabs(v.z) < tol && spans(cur, tol)) *touch = 1;
    acc.budget = 10;
    area += acc.strip(prev, cur, tol);
    // Once either triangle has reached its last vertex there is no common X range left.
    if (next == 2) break;
    (atA ? ia : ib) = 2;
  }
  return area;
}

// ---------------------------------------------------------------------------
// Pair classes.

int cln_tri_pair_class(Stl_OverlapAccumulator &acc, const Stl_Triangle *a, const Stl_Triangle *b, double *depth,
                       double tol, double cosMax, double f, double deepTol) {
  acc.contact = 0;
  acc.minStep = 0.01 * tol;
  if (depth) *depth = 10 * tol;
  if (a == b || !usable(a) || !usable(b) || cln_link_triangle(a->neighbour[0]) == b) return 0;
  acc.overlapLength = 0, acc.maxWidth = 0;
  const vec3 na = stored_normal(a), nbStored = stored_normal(b);
  const double storedDot = qv::dot(na, nbStored);
  // Turning B's normal to A's side keeps the sum well away from zero for faces looking opposite
  // ways. storedDot keeps the original sign, but the parallel test below uses its absolute value.
  const vec3 nb = storedDot < 0 ? -nbStored : nbStored;
  const vec3 sum = na + nb;
  const double ls = qv::norm(sum);
  if (!(ls > 1e-12)) return 0;
  const vec3 m = sum / ls;
  const double offset = qv::dot(na, position(a->vertex[1])) + qv::dot(nb, position(b->vertex[1]));
  auto height = [&](vec3 x) { return (qv::dot(x, sum) - offset) / ls; };
  vec3 pa[3], pb[3];
  double ha[3], hb[3];
  for (int k = 0; k < 3; ++k) {
    pa[k] = position(a->vertex[k]), pb[k] = position(b->vertex[k]);
    ha[k] = height(pa[k]), hb[k] = height(pb[k]);
  }
  auto oneSide = [tol](const double *h) {
    return (h[0] > tol && h[1] > tol && h[2] > tol) || (h[0] < -tol && h[1] < -tol && h[2] < -tol);
  };
  if (oneSide(ha) || oneSide(hb)) return 0;
  // The mid-plane frame.
  const vec3 origin = pa[1] - m * ha[1];
  // The X axis follows A's edge from vertex 1 to vertex 2, projected into the mid-plane; the cross
  // product with m then gives a Y axis square to it.
  const vec3 edge = pa[2] - pa[1];
  const vec3 ax = qv::normalized(edge - m * qv::dot(edge, m));
  const vec3 ay = qv::normalized(qv::cross(m, edge));
  cln_frame_point fa[3], fb[3];
  for (int k = 0; k < 3; ++k) {
    const vec3 da = pa[k] - origin, db = pb[k] - origin;
    fa[k] = {qv::dot(da, ax), qv::dot(da, ay), ha[k]};
    fb[k] = {qv::dot(db, ax), qv::dot(db, ay), hb[k]};
  }
  int oa[3], ob[3];
  cln_sort3_by_x(fa, oa);
  cln_sort3_by_x(fb, ob);
  const cln_frame_point sa[3] = {fa[oa[0]], fa[oa[1]], fa[oa[2]]};
  const cln_frame_point sb[3] = {fb[ob[0]], fb[ob[1]], fb[ob[2]]};
  acc.minHeightA = acc.minHeightB = 1e20;
  acc.maxHeightA = acc.maxHeightB = -1e20;
  int touch = 0;
  // The sweep's first triangle is the one starting first along X (B on a tie);
  // its figures are turned back to the pair's A and B afterwards.
  const bool aFirst = sa[0].x < sb[0].x;
  const double area = aFirst ? cln_overlap_sweep(acc, sa, sb, &touch, tol) : cln_overlap_sweep(acc, sb, sa, &touch, tol);
  if (!aFirst) {
    std::swap(acc.minHeightA, acc.minHeightB);
    std::swap(acc.maxHeightA, acc.maxHeightB);
    std::swap(acc.maxSliceA, acc.maxSliceB);
  }
  // An area of 0 or -1 ends here with the sweep's own contact, 0 or 4, and depth keeps its
  // starting value of 10 tol.
  if (area <= 0) return acc.contact;
  const double hmin = acc.minHeightA, hmax = acc.maxHeightA;
  // Heights from -0.3 to 0.5 give a depth of 0.3, the smaller reach through the plane. Heights all
  // on one side give a negative depth: 0.2 to 0.5 and -0.5 to -0.2 both yield -0.2.
  if (depth) *depth = hmin * hmax < 0 ? std::min(-hmin, hmax) : hmin > 0 ? -hmin : hmax;
  const int c0 = touch ? 4 : 0;
  acc.contact = c0;
  const double length = acc.overlapLength, extent = std::min(sa[2].x - sa[0].x, sb[2].x - sb[0].x);
  // With f = 1 and tol = 0.1, a length under 0.01 is dropped outright, and one under 0.1 must
  // reach a fifth of the shorter X extent: 0.05 fails against an extent of 0.3, which asks for
  // 0.06. The width test below works the same way.
  if (length < 0.1 * f * tol || (length < f * tol && length < 0.2 * f * extent)) return c0;
  const double width = acc.maxWidth, slice = std::min(acc.maxSliceA, acc.maxSliceB);
  if (width < 0.1 * f * tol || (width < f * tol && width < 0.2 * f * slice)) return c0;
  const bool parallel = std::fabs(storedDot) > cosMax;
  const double heights[4] = {acc.minHeightA, acc.maxHeightA, acc.minHeightB, acc.maxHeightB};
  for (double h : heights) {
    // The sheets lie at h and -h, so their distance is twice the height. Being this close settles
    // the class only for nearly parallel triangles; others go on to the crossing test.
    if (2 * std::fabs(h) < tol) {
      acc.contact = 1;
      if (parallel) return 1;
      break;
    }
  }
  acc.contact = c0;
  if (hmax >= -tol / 2 && hmin <= tol / 2) {
    const double deep = std::max(0.5 * deepTol, 0.1 * tol);
    const auto isB = [b](const Stl_Triangle *t) { return t == b; };
    // B is looked for in the fans round A's three corners. Triangles joined this way naturally
    // meet at the plane, so they count as crossing only when the heights go beyond deep on both
    // sides.
    const bool adjacent = turn_around(a, 0, 4000, isB) || turn_around(a, 1, 4000, isB) || turn_around(a, 2, 4000, isB);
    if (!adjacent || (hmax > deep && hmin < -deep)) {
      acc.contact = 2;
      return parallel ? 1 : 2;
    }
  }
  return c0;
}

int cln_tri_overlap_class(Stl_OverlapAccumulator &acc, const Stl_Triangle *a, const Stl_Triangle *b, double tol,
                          double cosMax, double deepTol) {
  return cln_tri_pair_class(acc, a, b, nullptr, tol, cosMax, 1, deepTol);
}

int Stl_Maillage::triangleTriangleTest(Stl_Triangle *a, Stl_Triangle *b, double *depth, double tol, double cosMax,
                                       double factor) {
  Stl_OverlapAccumulator acc;
  return cln_tri_pair_class(acc, a, b, depth, tol, cosMax, factor, tolerance);
}

// ---------------------------------------------------------------------------
// Pairs sharing vertices.

int cln_shared_vertex_contact(const Stl_Triangle *p, int vp, const Stl_Triangle *q, int vq, double tol) {
  const vec3 s = position(p->vertex[kNext[vp]]), sq = position(q->vertex[kNext[vq]]);
  if (!(qv::dist(s, sq) < 0.001 * tol)) return 0;
  const vec3 nq = stored_normal(q);
  const vec3 u = position(p->vertex[kPrev[vp]]), v = position(p->vertex[vp]);
  // The heights of P's two other corners are measured from Q's plane at the shared vertex. If both
  // lie beyond tol on one side, the edge between them cannot come near Q.
  const double hu = qv::dot(u - sq, nq), hv = qv::dot(v - sq, nq);
  if ((hu > tol && hv > tol) || (hu < -tol && hv < -tol)) return 0;
  if (qv::dist(u, v) < 0.05 * tol) return 0;
  auto near = [&](vec3 x) {
    double d = 1e20, c[3];
    int code = 0;
    const double px[3] = {x.x, x.y, x.z};
    cln_project_point_on_triangle(q, px, &d, c, nullptr, &code);
    return d < tol;
  };
  if (std::fabs(hu) < tol && near(u)) return 1;
  if (std::fabs(hv) < tol && near(v)) return 1;
  if (std::fabs(hu) < 1.2 * tol && std::fabs(hv) < 1.2 * tol) {
    // Wedge test: a vertex of Q inside P's corner at S.
    cln_frame frame;
    cln_triangle_frame_init(&frame, Stl_Triedge(const_cast<Stl_Triangle *>(p), 0));
    const vec3 np = vec3::of(frame.N);
    // Both normals lie in P's plane and point into the corner at s, one from side v-s and one from
    // side s-u, so a point in front of both is within the wedge.
    const vec3 n1 = qv::normalized(qv::cross(np, s - v)), n2 = qv::normalized(qv::cross(np, u - s));
    auto inside = [&](const Stl_Point *x) {
      const vec3 d = position(x) - s;
      return qv::dot(d, n1) > 0 && qv::dot(d, n2) > 0;
    };
    return inside(q->vertex[kPrev[vq]]) || inside(q->vertex[vq]) ? 1 : 0;
  }
  if (hu != hv) {
    // This is where edge u-v pierces Q's plane: heights 3 and -1 give t = 0.75, measured from u.
    // Heights of the same sign put t outside 0 to 1, and no contact is reported.
    const double t = hu / (hu - hv);
    if (t >= 0 && t <= 1) return near(u + (v - u) * t) ? 1 : 0;
  }
  return 0;
}

int Stl_Maillage::localPairTest(Stl_Triangle *a, Stl_Triangle *b, double tol, double cosMax) {
  if (!usable(a) || !usable(b) || a == b) return 0;
  const double k = 0.001 * tol;
  const double dot = qv::dot(stored_normal(a), stored_normal(b));
  auto close = [k](const Stl_Point *x, const Stl_Point *y) { return qv::dist(position(x), position(y)) < k; };
  // A's vertex takes its match's exact coordinates, unless the caller only
  // checks or the vertex may not move.
  auto copy = [this](Stl_Point *x, const Stl_Point *y) {
    if (noCoordinateWrites || (x->flags & kPointFixed)) return;
    x->x = y->x, x->y = y->y, x->z = y->z;
  };
  int sharedA = -1, sharedB = -1;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (!close(a->vertex[i], b->vertex[j])) continue;
      Stl_Point *after = a->vertex[kNext[i]];
      if (close(after, b->vertex[kPrev[j]])) {  // an edge traversed both ways
        copy(after, b->vertex[kPrev[j]]);
        // Neighbours on a consistently oriented surface run along their common edge in opposite
        // directions. Nearly opposite normals then mean that one is folded back onto the other,
        // which counts as an overlap.
        return dot < -cosMax ? 1 : -1;
      }
      if (close(after, b->vertex[kNext[j]])) {  // an edge traversed one way twice
        copy(after, b->vertex[kNext[j]]);
        // With the edge run the same way by both, the rule is reversed: nearly equal normals put
        // the two triangles on the same side of the edge, one over the other.
        return dot > cosMax ? 1 : -1;
      }
      // Only the first matching vertex pair is kept and the search goes on, so a shared edge found
      // later still takes precedence over a single shared vertex.
      if (sharedA < 0) sharedA = i, sharedB = j;
    }
  }
  if (sharedA < 0) {
    Stl_OverlapAccumulator acc;
    return cln_tri_overlap_class(acc, a, b, tol, cosMax, tolerance);
  }
  // The contact test takes the corner before the shared vertex.
  const int vp = kPrev[sharedA], vq = kPrev[sharedB];
  // The contact test checks the corners of its first triangle against the second, so it is run
  // both ways before contact is ruled out.
  if (!cln_shared_vertex_contact(a, vp, b, vq, tol) && !cln_shared_vertex_contact(b, vq, a, vp, tol)) return -1;
  return std::fabs(dot) > cosMax ? 1 : 2;
}

// ---------------------------------------------------------------------------
// Point on an edge.

int Stl_Maillage::pointNearSegment(const Stl_Point *p1, const Stl_Point *p2, const Stl_Point *p) const {
  double a[3], b[3], c[3];
  cln_point_position(p1, a), cln_point_position(p2, b), cln_point_position(p, c);
  // With a fifth of the mesh tolerance as distance, the minimum length of 5 t makes segments
  // shorter than the tolerance answer 0.
  return cln_point_near_segment(a, b, c, tolerance / 5);
}

int Stl_Maillage::confirmPointOnEdge(Stl_Triedge &a, Stl_Triedge &b, int fanSwitch) {
  if (!usable(a.triangle) || !usable(b.triangle)) return 0;
  int keptA = -1, keptB = -1;
  // a.edge is itself the loop's cursor, and the vertex tested is the one after it. Three full
  // turns bring it back to its starting value, while a return of 3 leaves it at the vertex found.
  for (int i = 0; i < 3; ++i, a.edge = kNext[a.edge]) {
    Stl_Point *v = a.triangle->vertex[kNext[a.edge]];
    if (fanSwitch) {
      // A triangle around the vertex lying on B: an overlap, not a point on an edge.
      auto overlaps = [&](const Stl_Triangle *t) {
        Stl_OverlapAccumulator acc;
        return cln_tri_overlap_class(acc, t, b.triangle, tolerance, 0.97, tolerance) == 1;
      };
      if (overlaps(a.triangle) || turn_around(a.triangle, kNext[a.edge], 9999, overlaps)) return 0;
    }
    for (int j = 0, e = b.edge; j < 3; ++j, e = kNext[e]) {
      // Meeting A as a neighbour of B ends the whole search with 0, even if a vertex near an end
      // was noted before; the kept edges are then not written back.
      if (cln_link_triangle(b.triangle->neighbour[e]) == a.triangle) return 0;
      Stl_Point *s = b.triangle->vertex[kNext[e]], *x = b.triangle->vertex[kPrev[e]];
      if (v == s || v == x) continue;
      const int r = pointNearSegment(s, x, v);
      if (r == 3) {
        b.edge = e;
        return 3;
      }
      // A vertex near an end of the side does not confirm the contact. The last such pair is
      // remembered and left in both cursors, though the function still returns 0.
      if (r == 1 || r == 2) keptA = a.edge, keptB = e;
    }
  }
  if (keptA >= 0) a.edge = keptA, b.edge = keptB;
  return 0;
}
