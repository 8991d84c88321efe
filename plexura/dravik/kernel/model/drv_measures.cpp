// Measures on the polylines of edge uses (t, u, v, x, y, z) and free wires
// (t, x, y, z): lengths between positions, closest points, chord deviation,
// the distance between two edge uses and the crossing of uv ends.

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/numerics/vec.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A polyline's points first..last, `width` doubles each, position at offset
// (in space, or in the parameter plane when planar).
struct Polyline {
  const double *points;
  int width;
  int offset;
  int first;
  int last;
  bool planar = false;
  const double *xyz(int k) const { return points + static_cast<long>(width) * k + offset; }
  double length(int k) const { return planar ? drv_dist_2d(xyz(k), xyz(k + 1)) : drv_dist_3d(xyz(k), xyz(k + 1)); }
};

Polyline of(const drv_edge *e) { return {e->points, 6, 3, e->first, e->last}; }
Polyline of(const drv_wire *w) { return {w->points, 4, 1, w->first, w->last}; }
Polyline uv_polyline(const drv_edge *e) { return {e->points, 6, 1, e->first, e->last, true}; }

int clamp_index(int i, const Polyline &p) { return i < p.first ? p.first : i > p.last ? p.last : i; }

double length_from(const Polyline &p, int i0, int i1, double f0, double f1) {
  if (!p.points || p.last <= p.first) return 0.0;
  i0 = clamp_index(i0, p);
  i1 = clamp_index(i1, p);
  if (i0 == i1) return (f1 - f0) * p.length(i0 < p.last ? i0 : i0 - 1);
  double sum = 0.0;
  for (int k = i0 + 1; k < i1; ++k) sum += p.length(k);
  if (f1 > 0.0 && i1 < p.last) sum += f1 * p.length(i1);
  // The part of the first segment after the position.
  if (i0 < p.last) sum += (1.0 - f0) * p.length(i0);
  return sum;
}

double closest_point(const double *point, const Polyline &p, double *s, int *k, double bound) {
  if (!p.points || p.last < p.first) {
    if (s) *s = 0.0;
    if (k) *k = 0;
    return kInfinity;
  }
  if (p.last == p.first) {
    if (s) *s = 0.0;
    if (k) *k = 0;
    const double *a = p.xyz(p.first);
    const double d[3] = {point[0] - a[0], point[1] - a[1], point[2] - a[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  }
  double best = kInfinity, best_t = 0.0;
  int best_k = 0;
  for (int i = p.first; i < p.last; ++i) {
    double t = 0.0;
    const double d = drv_point_segment_dist2_3d(point, p.xyz(i), p.xyz(i + 1), &t);
    if (d < best || i == p.first) {
      best = d;
      best_t = t;
      best_k = i;
    }
  }
  if (best <= bound) {
    if (s) *s = best_t;
    if (k) *k = best_k;
    return best;
  }
  if (s) *s = 0.0;
  if (k) *k = 0;
  return kInfinity;
}

// Squared distance of point to the polyline by a walk from segment *start
// that moves on while the distance does not grow; *start is left on the
// nearest segment met.
double walk_dist2(const double *point, const Polyline &p, int *start) {
  if (p.last <= p.first) return kInfinity;
  int k = *start < p.first ? p.first : *start > p.last - 1 ? p.last - 1 : *start;
  double d = drv_point_segment_dist2_3d(point, p.xyz(k), p.xyz(k + 1), nullptr);
  while (k + 1 < p.last) {
    const double next = drv_point_segment_dist2_3d(point, p.xyz(k + 1), p.xyz(k + 2), nullptr);
    if (next > d) break;
    d = next;
    ++k;
  }
  *start = k;
  return d;
}

// Interior points of `from` (from its start when forward) against `to`.
void measure(const Polyline &from, bool forward, const Polyline &to, double *max, double *sum, int *n) {
  int start = to.first;
  for (int i = 1; i < from.last - from.first; ++i) {
    const int k = forward ? from.first + i : from.last - i;
    const double d = walk_dist2(from.xyz(k), to, &start);
    if (d > *max || std::isnan(d)) *max = d;
    *sum += d;
    ++*n;
  }
}

}  // namespace

double drv_edge_xyz_length_from(const drv_edge *edge, int i0, int i1, double f0, double f1) {
  return length_from(of(edge), i0, i1, f0, f1);
}

double drv_edge_uv_length_between(const drv_edge *edge, int a, int b, double s, double t) {
  return length_from(uv_polyline(edge), a, b, s, t);
}

double drv_wire_xyz_length_from(const drv_wire *wire, int i0, int i1, double f0, double f1) {
  return length_from(of(wire), i0, i1, f0, f1);
}

double drv_edge_closest_point(const double *point, const drv_edge *edge, double *s, int *k, double bound) {
  return closest_point(point, of(edge), s, k, bound);
}

double drv_wire_closest_point(const double *point, const drv_wire *wire, double *s, int *k, double bound) {
  return closest_point(point, of(wire), s, k, bound);
}

double drv_edge_chord_deviation(const drv_edge *edge) {
  if (edge->last < edge->first) return 0.0;
  const Polyline p = of(edge);
  double worst = 0.0;
  for (int i = p.first; i <= p.last; ++i) {
    const double d = drv_point_segment_dist2_3d(p.xyz(i), p.xyz(p.first), p.xyz(p.last), nullptr);
    if (d > worst) worst = d;
  }
  return worst;
}

int drv_edge_pair_max_distance(const drv_edge *e1, const drv_edge *e2, int orientation, double *max,
                               double *mean, double bound) {
  double worst = 0.0, sum = 0.0;
  int n = 0;
  const bool forward = orientation == 1;
  measure(of(e1), forward, of(e2), &worst, &sum, &n);
  int result = 0;
  if (!(worst > bound)) {
    measure(of(e2), forward, of(e1), &worst, &sum, &n);
    sum /= n > 1 ? n : 1;
    result = worst <= bound ? 1 : 0;
  }
  if (max) *max = worst;
  if (mean) *mean = sum;
  return result;
}

namespace {

// A candidate edge use around a uv point class: walked from its end there.
struct Around {
  const drv_edge *edge;
  bool forward;  // starts at the class: walked from first
};

// Whether c and d lie on both sides of line ab, or within eps (in half
// signed areas) of it.
bool straddles(const double *a, const double *b, const double *c, const double *d, double eps) {
  const qv::point2 o = qv::point2::of(a), ab = qv::point2::of(b) - o;
  const double a1 = 0.5 * qv::cross(ab, qv::point2::of(c) - o), a2 = 0.5 * qv::cross(ab, qv::point2::of(d) - o);
  return (a1 <= eps && a2 >= -eps) || (a1 >= -eps && a2 <= eps);
}


const double *uv_of(const drv_edge *e, int k) { return drv_edge_point(e, k) + 1; }

double uv_dist2(const double *a, const double *b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]);
}

int rep_of(const drv_face *face, int uv_point) {
  if (uv_point <= 0 || uv_point >= face->uv_point_classes.count) return 0;
  const drv_uv_point_class *c = drv_face_uv_class(face, uv_point);
  return c ? c->rep_index : 0;
}

// Whether curve_id is a live edge use of class `at` that does not join it to
// class `other_rep`; *out tells from which end to walk it.
bool candidate(const drv_face *face, const drv_uv_point_class *at, int other_rep, int curve_id, Around *out) {
  const drv_edge *e = drv_curve_edge(face->cad, curve_id);
  if (!e || (e->flags1 & DRV_EDGE_REMOVED) || !e->points) return false;
  const bool starts = rep_of(face, e->end_uv_points[0]) == at->rep_index;
  if (rep_of(face, e->end_uv_points[starts ? 1 : 0]) == other_rep) return false;
  *out = {e, starts};
  return true;
}

// Visits the segments of c's edge use from its end at the class while
// their first point stays within r2 of that end.
template <class Visit>
bool walk_segments(const Around &c, double r2, Visit visit) {
  const drv_edge *e = c.edge;
  const int step = c.forward ? 1 : -1;
  const int origin = c.forward ? e->first : e->last;
  const double *o = uv_of(e, origin);
  for (int k = origin; c.forward ? k < e->last : k > e->first; k += step) {
    if (uv_dist2(uv_of(e, k), o) > r2) break;
    if (visit(uv_of(e, k), uv_of(e, k + step))) return true;
  }
  return false;
}

}  // namespace

int drv_uv_segments_touch(const double *a, const double *b, const double *c, const double *d, double eps) {
  for (int k = 0; k < 2; ++k) {
    if (std::fmin(a[k], b[k]) - std::fmax(c[k], d[k]) > eps) return 0;
    if (std::fmin(c[k], d[k]) - std::fmax(a[k], b[k]) > eps) return 0;
  }
  return straddles(a, b, c, d, eps) && straddles(c, d, a, b, eps) ? 1 : 0;
}

int drv_face_uv_ends_cross(drv_face *face, int a, int b, double eps, double r2) {
  if (!face || !face->cad || a <= 0 || b <= 0 || a >= face->uv_point_classes.count ||
      b >= face->uv_point_classes.count)
    return 0;
  const drv_uv_point_class *A = drv_face_uv_class(face, a), *B = drv_face_uv_class(face, b);
  if (!A || !B || !A->curve_ids || !B->curve_ids) return 0;
  for (int i = 0; i < A->curve_ids->count; ++i) {
    Around around_a{};
    if (!candidate(face, A, B->rep_index, A->curve_ids->items[i], &around_a)) continue;
    if (around_a.edge->last <= around_a.edge->first) continue;
    for (int j = 0; j < B->curve_ids->count; ++j) {
      Around around_b{};
      if (!candidate(face, B, A->rep_index, B->curve_ids->items[j], &around_b)) continue;
      const bool crossing = walk_segments(around_a, r2, [&](const double *p, const double *q) {
        return walk_segments(
            around_b, r2, [&](const double *s, const double *t) { return drv_uv_segments_touch(p, q, s, t, eps) != 0; });
      });
      if (crossing) return 1;
    }
  }
  return 0;
}
