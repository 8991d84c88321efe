/*
 * Each query first finds where the closest points lie, as segment parameters or corner weights,
 * and then measures the squared distance between the points these give, so distance and outputs
 * agree. The triangle pair query builds on the others: it takes the smallest result over
 * corner-to-triangle and side-to-side tests. No state is kept between calls.
 */
#include "common/numerics/distance.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

template <class P>
double point_segment(P p, P a, P b, double *t) {
  const P ab = b - a;
  const double len2 = norm2(ab);
  // A segment of zero length would divide by zero here; s = 0 picks a instead.
  const double s = len2 > 0 ? clamp01(dot(p - a, ab) / len2) : 0;
  if (t) *t = s;
  return dist2(p, a + ab * s);
}

}  // namespace

double point_segment_dist2(vec3 p, vec3 a, vec3 b, double *t) { return point_segment(p, a, b, t); }
double point_segment_dist2(point2 p, point2 a, point2 b, double *t) { return point_segment(p, a, b, t); }

double segment_segment_dist2(vec3 p0, vec3 p1, vec3 q0, vec3 q1, double *s_out, double *t_out) {
  const vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = norm2(d1), e = norm2(d2), f = dot(d2, r);
  double s = 0, t = 0;
  if (a <= 0 && e <= 0) {
    // both are points
  } else if (a <= 0) {
    t = clamp01(f / e);
  } else {
    const double c = dot(d1, r);
    if (e <= 0) {
      s = clamp01(-c / a);
    } else {
      const double b = dot(d1, d2), denom = a * e - b * b;
      // Parallel segments (denominator 0) start from p0; the clamps below
      // still find a closest pair.
      s = denom > 0 ? clamp01((b * f - c * e) / denom) : 0;
      // The best t for this s, not yet clamped. If it leaves [0, 1], t is fixed at that end and s
      // is solved again for that endpoint, as the old s no longer fits. For p (0,0,0)-(2,0,0) and
      // q (1,1,0)-(3,3,0), s = 0 gives t = -0.5; t becomes 0 and s becomes 2/4 = 0.5, at squared
      // distance 1.
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = clamp01(-c / a);
      } else if (t > 1) {
        t = 1;
        s = clamp01((b - c) / a);
      }
    }
  }
  if (s_out) *s_out = s;
  if (t_out) *t_out = t;
  return dist2(p0 + d1 * s, q0 + d2 * t);
}

double point_triangle_dist2(vec3 p, vec3 a, vec3 b, vec3 c, double bary[3]) {
  // Regions of the triangle's Voronoi diagram, tested in turn: vertex,
  // edge, then the face. Flat triangles fall through to their edges.
  const vec3 ab = b - a, ac = c - a, ap = p - a;
  // Starting at corner a lets the first branch below stay empty.
  double wa = 1, wb = 0, wc = 0;
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  const vec3 bp = p - b, cp = p - c;
  const double d3 = dot(ab, bp), d4 = dot(ac, bp), d5 = dot(ab, cp), d6 = dot(ac, cp);
  // Unscaled weights of c, b and a for p's projection onto the plane; one at or below 0 puts p on
  // or beyond the opposite edge. Their sum is the squared length of ab x ac.
  const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
  if (d1 <= 0 && d2 <= 0) {
    // vertex a
  } else if (d3 >= 0 && d4 <= d3) {
    wa = 0, wb = 1;
  } else if (d6 >= 0 && d5 <= d6) {
    wa = 0, wc = 1;
  } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const double v = d1 / (d1 - d3);
    wa = 1 - v, wb = v;
  } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    const double w = d2 / (d2 - d6);
    wa = 1 - w, wc = w;
  } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    wa = 0, wb = 1 - w, wc = w;
  } else {
    const double sum = va + vb + vc;
    if (sum > 0) {
      wb = vb / sum, wc = vc / sum, wa = 1 - wb - wc;
    } else {
      // A flat triangle: the nearest of its three edges.
      double t0, t1, t2;
      const double e0 = point_segment_dist2(p, a, b, &t0), e1 = point_segment_dist2(p, b, c, &t1),
                   e2 = point_segment_dist2(p, c, a, &t2);
      // t2 runs from c to a, so it is a's weight, not c's. Ties go to ab, then bc.
      if (e0 <= e1 && e0 <= e2) wa = 1 - t0, wb = t0, wc = 0;
      else if (e1 <= e2) wa = 0, wb = 1 - t1, wc = t1;
      else wa = t2, wb = 0, wc = 1 - t2;
    }
  }
  if (bary) bary[0] = wa, bary[1] = wb, bary[2] = wc;
  return dist2(p, a * wa + b * wb + c * wc);
}

double triangles_apart_dist2(const int ia[3], const vec3 a[3], const int ib[3], const vec3 b[3], vec3 *pa, vec3 *pb) {
  // Sharing is decided by vertex number, so distinct corners at equal positions still count.
  const auto holds = [](const int *v, int x) { return v[0] == x || v[1] == x || v[2] == x; };
  double best = std::numeric_limits<double>::infinity();
  vec3 on_a, on_b;
  const auto keep = [&](double d, vec3 p, vec3 q) {
    // Strict comparison keeps the first of equally near pairs.
    if (d < best) best = d, on_a = p, on_b = q;
  };
  for (int c = 0; c < 3; ++c) {
    double w[3];
    if (!holds(ib, ia[c])) {
      const double d = point_triangle_dist2(a[c], b[0], b[1], b[2], w);
      keep(d, a[c], w[0] * b[0] + w[1] * b[1] + w[2] * b[2]);
    }
    if (!holds(ia, ib[c])) {
      const double d = point_triangle_dist2(b[c], a[0], a[1], a[2], w);
      keep(d, w[0] * a[0] + w[1] * a[1] + w[2] * a[2], b[c]);
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, j1 = (j + 1) % 3;
      // With corners 0,1,2 and 0,1,3 only sides 1-2 with 3-0 and 2-0 with 1-3 remain.
      if (ia[i] == ib[j] || ia[i] == ib[j1] || ia[i1] == ib[j] || ia[i1] == ib[j1]) continue;
      double s = 0, t = 0;
      const double d = segment_segment_dist2(a[i], a[i1], b[j], b[j1], &s, &t);
      keep(d, a[i] + s * (a[i1] - a[i]), b[j] + t * (b[j1] - b[j]));
    }
  // When no pair was tested, *pa and *pb are left unwritten.
  if (best < std::numeric_limits<double>::infinity()) {
    if (pa) *pa = on_a;
    if (pb) *pb = on_b;
  }
  return best;
}

}  // namespace qv
