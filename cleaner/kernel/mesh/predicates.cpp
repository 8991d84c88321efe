// The geometric kernel: projection of a point on a triangle with its
// location code, the descent to the nearest triangle, segment and triangle
// crossing tests and point/edge distances. Coordinates are floats; every
// computation runs in doubles with the fixed degeneracy guards of each test.

#include <cmath>
#include <cstring>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// The constructor follows t and its three vertices unchecked, so callers test real() before
// building one.
struct corners {
  vec3 v[3];
  explicit corners(const Stl_Triangle *t) {
    for (int k = 0; k < 3; ++k) v[k] = at(t->vertex[k]);
  }
};

// This is the normal kept on the triangle, not one computed from its vertices. The tests that read
// heights off it take it as unit length and in step with the vertices.
vec3 stored_normal(const Stl_Triangle *t) { return {t->normal[0], t->normal[1], t->normal[2]}; }

// Orthogonal projection of p on the plane through v1 with normal n (|n| = nn > 0).
vec3 plane_foot(vec3 p, vec3 v1, vec3 v2, vec3 n, double nn) {
  // e runs along the side v1 v2 and f is square to it within the plane, so adding back only those
  // two components of p drops its height. With v1 at the origin, e along x and f along y, (3,4,7)
  // lands on (3,4,0).
  const vec3 e = qv::normalized(v2 - v1);
  const vec3 f = qv::normalized(qv::cross(e, n / nn));
  const vec3 d = p - v1;
  return v1 + e * qv::dot(d, e) + f * qv::dot(d, f);
}

// The projection and its twin without the normal output.
int project(const Stl_Triangle *t, const double *point, double *distance, double *closest, double *normal,
            int *code) {
  // *distance is a bound on entry and the result on exit: only a nearer triangle, or one just as
  // near with the foot inside, gives -1. A return of 0 leaves every output untouched. normal is
  // written only when closest is asked for too.
  if (!t || !t->real()) return 0;
  const corners c(t);
  const vec3 p = vec3::of(point);
  const vec3 n = qv::cross(c.v[2] - c.v[1], c.v[0] - c.v[1]);
  const double nn = qv::norm(n);
  int s = 0;
  if (nn > 1e-20) {
    const double h = std::fabs(qv::dot(p - c.v[1], n)) / nn;
    // No point of the triangle is nearer than its plane, so the side tests can be skipped.
    if (h > *distance) return 0;
    // Side k lies opposite vertex k and runs from vertex kNext[k] to kPrev[k]. Its cross product
    // with n points out of the triangle, so a positive value means p is beyond that side; a point
    // exactly on a side still counts as inside.
    if (qv::dot(qv::cross(c.v[2] - c.v[1], n), p - c.v[1]) > 0) s = 0;
    else if (qv::dot(qv::cross(c.v[0] - c.v[2], n), p - c.v[2]) > 0) s = 1;
    else if (qv::dot(qv::cross(c.v[1] - c.v[0], n), p - c.v[0]) > 0) s = 2;
    else {
      *distance = h;
      if (code) *code = -1;
      if (closest) {
        plane_foot(p, c.v[1], c.v[2], n, nn).store(closest);
        if (normal) (n / nn).store(normal);
      }
      return -1;
    }
  }
  bool found = false;
  // All three sides are tried, beginning with one that p lies beyond. Only a strictly smaller
  // distance replaces the last, so s decides ties alone. A sliver too thin for a normal comes here
  // with s = 0.
  for (int i = 0, k = s; i < 3; ++i, k = kNext[k]) {
    const vec3 o = c.v[kNext[k]], e = c.v[kPrev[k]], edge = e - o, op = p - o;
    const double line = qv::norm(qv::cross(edge, op)) / qv::norm(edge);
    if (!(line < *distance)) continue;  // also skips a zero-length edge (not a number)
    const double t2 = qv::dot(op, edge), l2 = qv::norm2(edge);
    // t2 is the position along the side times its squared length, which avoids a division. For a
    // side of length 2 with the foot at its middle, t2 = 2 and l2 = 4, giving the fraction 0.5.
    if (t2 >= 0 && t2 <= l2) {
      *distance = line;
      if (code) *code = k;
      if (closest) (o + edge * (l2 <= 1e-20 ? 0.5 : t2 / l2)).store(closest);
      found = true;
    } else if (t2 <= 0) {
      const double d = qv::norm(op);
      if (d < *distance) {
        *distance = d;
        // Vertex codes follow the sides, not the vertex indices: k + 3 means the origin of side k.
        // So 3 is vertex 1, 4 is vertex 2 and 5 is vertex 0.
        if (code) *code = k + 3;
        if (closest) o.store(closest);
        found = true;
      }
    } else {
      const double d = qv::dist(p, e);
      if (d < *distance) {
        *distance = d;
        if (code) *code = kNext[k] + 3;
        if (closest) e.store(closest);
        found = true;
      }
    }
  }
  if (found && closest && normal) n.store(normal);
  return found ? -1 : 0;
}

}  // namespace

int cln_project_point_on_triangle(const Stl_Triangle *t, const double *p, double *distance, double *closest,
                                  double *normal, int *code) {
  return project(t, p, distance, closest, normal, code);
}

int cln_project_point_on_triangle_near(const Stl_Triangle *t, const double *p, double *distance, double *closest,
                                       int *code) {
  return project(t, p, distance, closest, nullptr, code);
}

int cln_project_point_on_triangle_tol(const Stl_Triangle *t, const double *point, double *distance,
                                      double *closest, int *code, double tol) {
  // Unlike the plain projection, this one writes closest and code without testing them, so both
  // must be given.
  if (!t || !t->real()) return 0;
  const corners c(t);
  const vec3 p = vec3::of(point);
  const vec3 n = qv::cross(c.v[2] - c.v[1], c.v[0] - c.v[1]);
  const double nn = qv::norm(n);
  int s = 0;
  // The smallest usable normal shrinks with the square of tol, as an area does with length.
  if (nn > 1e-6 * tol * tol) {
    const double h = std::fabs(qv::dot(p - c.v[1], n)) / nn;
    if (h > *distance) return 0;
    bool outside = false;
    for (int k = 0; k < 3 && !outside; ++k) {
      const vec3 o = c.v[kNext[k]];
      const vec3 m = qv::cross(n / nn, qv::normalized(c.v[kPrev[k]] - o));
      // m points into the triangle, so a point must be at least tol inside every side to count as
      // interior. With tol 0.01, a point 0.005 inside a side is handled as lying on that side.
      if (qv::dot(m, p - o) < tol) s = k, outside = true;
    }
    if (!outside) {
      *distance = h;
      *code = -1;
      plane_foot(p, c.v[1], c.v[2], n, nn).store(closest);
      return -1;
    }
  }
  bool found = false;
  for (int i = 0, k = s; i < 3; ++i, k = kNext[k]) {
    const vec3 o = c.v[kNext[k]], e = c.v[kPrev[k]], edge = e - o, op = p - o;
    const double length = qv::norm(edge);
    const double line = qv::norm(qv::cross(edge, op)) / length;
    if (!(line < *distance)) continue;
    const double u = qv::dot(op, edge) / length;
    // u is a true length along the side. A foot closer than tol to an end is not an edge hit and
    // is tried against that vertex below.
    if (tol <= u && u <= length - tol) {
      *distance = line;
      *code = k;
      (o + edge * (u / length)).store(closest);
      found = true;
      continue;
    }
    *code = -12;
    if (u <= tol && qv::norm(op) < *distance) {
      *distance = qv::norm(op);
      *code = k + 3;
      o.store(closest);
      return -1;
    }
    if (u >= length - tol && qv::dist(p, e) < *distance) {
      *distance = qv::dist(p, e);
      *code = kNext[k] + 3;
      e.store(closest);
      return -1;
    }
  }
  return found ? -1 : 0;
}

double cln_walk_to_nearest_triangle(Stl_Triedge &triedge, const double *p, const double *direction, double *closest,
                                    int *code, double cosMin) {
  const auto aligned = [&](const Stl_Triangle *t) {
    if (!direction) return true;
    // The absolute value lets a triangle facing the opposite way pass as well.
    return std::fabs(qv::dot(stored_normal(t), vec3::of(direction))) > cosMin;
  };
  Stl_Triangle *current = triedge.triangle, *best = current, *previous = nullptr;
  double bestDistance = 1e20;
  // The location code steers the walk: inside ends it, a side leads to the neighbour across it, a
  // vertex to the fan around it. The cap bounds the walk on any mesh.
  for (int move = 0; move < 10 && current; ++move) {
    double d = bestDistance;
    int c = -1;
    if (!cln_project_point_on_triangle_near(current, p, &d, nullptr, &c)) break;
    // A triangle that fails the direction test can still be walked through, but is not kept. If
    // none passes, the start triangle remains the answer.
    if (d < bestDistance && aligned(current)) best = current, bestDistance = d;
    if (c == -1) break;
    if (c <= 2) {
      Stl_Triangle *next = cln_link_triangle(current->neighbour[c]);
      // Stop at a border, at a triangle without vertices, or when the step would lead straight
      // back over the side just crossed.
      if (!next || next == previous || next->vertex[0] == nullptr) break;
      previous = current;
      current = next;
      continue;
    }
    // At a vertex: look at every triangle of its fan.
    const Stl_Triangle *turnStart = current;
    const bool startAligned = aligned(turnStart);
    Stl_Triangle *before = best;
    // The vertex is the origin of side c - 3, and the side before it ends there. Crossing that
    // side, and then the same one relative to each entry side, turns around the vertex.
    std::uintptr_t link = current->neighbour[kPrev[c - 3]];
    for (int steps = 0; steps < 3999; ++steps) {
      Stl_Triangle *u = cln_link_triangle(link);
      if (!u || u == turnStart) break;
      double du = bestDistance;
      // Triangles of a fan share the vertex and often tie at it, so a new one must be clearly
      // nearer: against 2, below 1.99998. Rounding alone then cannot switch triangles.
      if (cln_project_point_on_triangle_near(u, p, &du, nullptr, nullptr) && du < 0.99999 * bestDistance &&
          startAligned)
        best = u, bestDistance = du;
      link = u->neighbour[kPrev[cln_link_edge(link)]];
    }
    if (best == before) break;
    previous = current;
    current = best;
  }
  triedge = Stl_Triedge(best, 0);
  // The walk asked for no closest point, so the winner is projected again with a fresh bound. If
  // that projection fails, 1e20 is returned.
  double d = 1e20;
  cln_project_point_on_triangle_near(best, p, &d, closest, code);
  return d;
}

int cln_segment_crosses_triangle(const Stl_Triedge &te, const double *a, const double *b) {
  const Stl_Triangle *t = te.triangle;
  if (!t || !t->real()) return 0;
  const vec3 n = stored_normal(t), v = at(t->vertex[kNext[te.edge]]);
  const vec3 A = vec3::of(a), B = vec3::of(b);
  const double dA = qv::dot(A - v, n), dB = qv::dot(B - v, n);
  // An end lying exactly on the plane gives a zero product and goes on to the tests below.
  if (dA * dB > 0) return 0;
  const double s = qv::dot(n, B - A);
  // This drops segments almost parallel to the plane, those within it and those of zero length,
  // before the division by s.
  if (std::fabs(s) <= 1e-6 * qv::norm(B - A)) return 0;
  // Heights 2 and -1 give s = -3, so x lies 2/3 of the way from a to b.
  const vec3 x = A + (B - A) * (-dA / s);
  for (int i = 0, k = te.edge; i < 3; ++i, k = kNext[k]) {
    cln_frame f;
    cln_load_triangle_frame(&f, Stl_Triedge(te.triangle, k));
    if (qv::dot(x - vec3::of(f.P0), vec3::of(f.W)) < 0) return 0;
  }
  return -1;
}

// Height along the normal drops out of these products, so this tests the column over the triangle,
// sides included. The caller must check the distance to the plane itself.
bool cln_point_in_triangle_by_normal(const Stl_Triangle *t, const double *point) {
  if (!t || !t->real()) return false;
  const corners c(t);
  const vec3 n = stored_normal(t), p = vec3::of(point);
  if (qv::dot(qv::cross(c.v[2] - c.v[1], p - c.v[1]), n) < 0) return false;
  if (qv::dot(qv::cross(c.v[0] - c.v[2], p - c.v[2]), n) < 0) return false;
  return qv::dot(qv::cross(c.v[1] - c.v[0], p - c.v[0]), n) >= 0;
}

// Height varies linearly along the segment, so its largest absolute value over the triangle occurs
// where the segment enters or leaves the column over it, or at an end within that column. Those
// are the only places measured; a segment missing the column gives 0.
double cln_segment_triangle_max_height(const Stl_Triedge &te, const double *a, const double *b) {
  const Stl_Triangle *t = te.triangle;
  if (!t || !t->real()) return 0;
  const vec3 A = vec3::of(a), B = vec3::of(b);
  double r = 0, hA = 0, hB = 0;
  bool outA = false, outB = false;
  for (int k = 0; k < 3; ++k) {
    cln_frame f;
    cln_load_triangle_frame(&f, Stl_Triedge(te.triangle, k));
    const vec3 o = vec3::of(f.P0), e = vec3::of(f.U), m = vec3::of(f.W), n = vec3::of(f.N);
    const double i = qv::dot(A - o, m), fB = qv::dot(B - o, m);
    if (i * fB < 0) {
      // x is relative to o. Side distances 1 and -3 give the fraction -1 / (-3 - 1) = 0.25.
      const vec3 x = (A - o) + (B - A) * (-i / (fB - i));
      const double u = qv::dot(x, e) / qv::dist(vec3::of(f.P1), o);
      if (-1e-6 < u && u < 1.000001) r = std::fmax(r, std::fabs(qv::dot(x, n)));
    }
    outA = outA || i < -1e-6;
    outB = outB || fB < -1e-6;
    // All three frames lie in the same plane, so the end heights are needed once.
    if (k == 0) hA = std::fabs(qv::dot(A - o, n)), hB = std::fabs(qv::dot(B - o, n));
  }
  if (!outA) r = std::fmax(r, hA);
  if (!outB) r = std::fmax(r, hB);
  return r;
}

double cln_tri_double_area(const Stl_Triangle *t) {
  if (!t || !t->real()) return 0;
  const corners c(t);
  return qv::norm(qv::triangle_normal(c.v[0], c.v[1], c.v[2]));
}

// Only the sides of u are tested against t, so the answer can change when the arguments are
// swapped. Coplanar triangles give false, since their sides fail the parallel test.
bool cln_triangle_pierced(const Stl_Triangle *t, const Stl_Triangle *u) {
  if (!t || !u || !t->real() || !u->real()) return false;
  const vec3 n = stored_normal(t), v1 = at(t->vertex[1]);
  const corners c(u);
  for (int k = 0; k < 3; ++k) {
    const vec3 a = c.v[kNext[k]], b = c.v[kPrev[k]], e = b - a;
    const double sa = qv::dot(a - v1, n), sb = qv::dot(b - v1, n);
    if (sa * sb > 0 || !(std::fabs(qv::dot(n, e)) > 1e-6 * qv::norm(e))) continue;
    // Heights 3 and -1 put the crossing at 3 / 4 of the side.
    const vec3 x = a + e * (sa / (sa - sb));
    bool inside = true;
    for (int j = 0; j < 3 && inside; ++j) {
      cln_frame f;
      cln_load_triangle_frame(&f, Stl_Triedge(const_cast<Stl_Triangle *>(t), j));
      inside = qv::dot(x - vec3::of(f.P0), vec3::of(f.W)) >= 0;
    }
    if (inside) return true;
  }
  return false;
}

double cln_point_edge_distance(const Stl_Triedge &te, const Stl_Point &point) {
  const vec3 a = at(te.origin()), b = at(te.end()), p = at(&point), e = b - a;
  const double length = qv::norm(e);
  if (length < 1e-16) return qv::dist(p, a);
  const double w = qv::dot(p - a, e);
  if (w <= 0) return qv::dist(p, a);
  // w carries one factor of the length, so the far end corresponds to the squared length.
  if (w >= length * length) return qv::dist(p, b);
  return qv::norm(qv::cross(e, p - a)) / length;
}

double cln_point_segment_distance(const Stl_Triedge &te, const double *point, Stl_Point *foot, double *parameter) {
  const vec3 a = at(te.origin()), b = at(te.end()), p = vec3::of(point), e = b - a;
  const double length = qv::norm(e);
  double t = 0, d;
  if (length > 1e-10) {
    t = qv::dot(p - a, e) / (length * length);
    if (t >= 0 && t <= 1) d = qv::norm(qv::cross(e, p - a)) / length;
    else d = t > 0.5 ? qv::dist(p, b) : qv::dist(p, a);
  } else {
    d = qv::dist(p, a);
  }
  if (foot) {
    // t is not clamped, so the foot lies on the line through the edge and may fall past an end,
    // while d is measured to the segment. For an edge from x = 0 to 2 and a point at x = 3 on its
    // line, t = 1.5, the foot is at 3 and d = 1.
    const vec3 f = a + e * t;
    foot->x = static_cast<float>(f.x), foot->y = static_cast<float>(f.y), foot->z = static_cast<float>(f.z);
  }
  if (parameter) *parameter = t;
  return d;
}

double cln_edge_line_distance(const Stl_Triedge &te, Stl_Point *const *other, int j) {
  const vec3 a0 = at(te.origin()), ea = at(te.end()) - a0;
  const vec3 b0 = at(other[kNext[j]]), eb = at(other[kPrev[j]]) - b0;
  const double hA = qv::norm(ea), hB = qv::norm(eb);
  const vec3 n = qv::cross(ea, eb);
  const double nn = qv::norm(n);
  // This is the gap between the endless lines, so two edges far apart whose lines meet give 0.
  if (nn > 1e-5 * (hA + hB)) return std::fabs(qv::dot(n, b0 - a0)) / nn;
  // For nearly parallel lines the cross product gives no usable direction; a point of the shorter
  // edge is measured against the longer one, whose length is the better divisor.
  if (hA < hB) return qv::norm(qv::cross(eb, a0 - b0)) / hB;
  if (hA <= 1e-10) return qv::dist(b0, a0);
  return qv::norm(qv::cross(ea, b0 - a0)) / hA;
}

double cln_vec_normalize(double *v) {
  const double length = qv::norm3(v);
  if (length == 0) return 0;  // a zero vector stays as it is
  for (int k = 0; k < 3; ++k) v[k] /= length;
  return length;
}

double Stl_Triedge::circleFit(Stl_Point *const *other, int j) const {
  const vec3 a = at(origin()), b = at(end()), c = at(other[kPrev[j]]);
  const vec3 e = qv::normalized(a - b);
  // The double product is the part of c - b square to the edge, pointing towards c and scaled by
  // the squared edge length. It vanishes when c lies on the edge's line, where no circle exists.
  const vec3 w = qv::cross(qv::cross(a - b, c - b), a - b);
  const double wn = qv::norm(w);
  if (wn < 1e-9) return 0;
  double E[3], W[3], B[3], A[3], C[3];
  e.store(E), (w / wn).store(W), b.store(B), a.store(A), c.store(C);
  return cln_circle_measure(E, W, B, A, C);
}

double Stl_Triedge::circleFitAcross(double *cosine, double threshold) const {
  const Stl_Triangle *u = cln_link_triangle(triangle->neighbour[edge]);
  // Set before any early return, so a border edge reads as flat.
  if (cosine) *cosine = 1;
  if (!u || !u->real()) return 0;
  const vec3 a = at(origin()), b = at(end()), s = at(triangle->vertex[edge]);
  const vec3 c = at(u->vertex[cln_link_edge(triangle->neighbour[edge])]);
  const vec3 n = qv::normalized(qv::cross(b - a, s - a));
  // pRaw and n are both square to the edge, so the three points are measured in the cross-section
  // across it, where a and b coincide.
  const vec3 pRaw = qv::cross(n, b - a);
  const double pn = qv::norm(pRaw);
  if (pn < 1e-9) return 0;
  const double lineDistance = qv::norm(qv::cross(b - a, c - a)) / qv::norm(b - a);
  // An opposite vertex on the edge's line leaves its triangle without a normal, so the cosine is
  // set to 0.
  if (cosine)
    *cosine = lineDistance <= threshold * 1e-4 ? 0 : qv::dot(n, qv::normalized(qv::cross(a - b, c - b)));
  double P[3], N[3], A[3], S[3], C[3];
  (pRaw / pn).store(P), n.store(N), a.store(A), s.store(S), c.store(C);
  return cln_circle_measure(P, N, A, S, C);
}

void cln_vertex_normal(const Stl_Triedge &te) {
  Stl_Triangle *start = te.triangle;
  if (!start || !start->real()) return;
  Stl_Point *centre = te.origin();
  const int domain = start->domain();
  vec3 sum;
  Stl_Triangle *t = start;
  int e = te.edge;
  for (int steps = 0; steps < 4000; ++steps) {
    // Triangles of another domain add nothing but are still walked through, as the fan may
    // continue behind them.
    if (t->domain() == domain) {
      const corners c(t);
      sum += qv::triangle_normal(c.v[0], c.v[1], c.v[2]);
    }
    // The side before e ends at the centre, and the neighbour's matching side starts there, so the
    // centre stays the origin of e at each step.
    const std::uintptr_t link = t->neighbour[kPrev[e]];
    t = cln_link_triangle(link);
    e = cln_link_edge(link);
    if (!t || t == start || !t->real()) break;
  }
  const double length = qv::norm(sum);
  // A sum that nearly cancels out is stored unscaled, so readers of work cannot count on unit
  // length.
  if (length > 1e-8) sum = sum / length;
  const float out[3] = {static_cast<float>(sum.x), static_cast<float>(sum.y), static_cast<float>(sum.z)};
  // The copy is by raw bytes, so work must be exactly three floats in size.
  static_assert(sizeof out == sizeof centre->work);
  std::memcpy(centre->work, out, sizeof out);
}
