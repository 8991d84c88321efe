/*
 * Answers questions about edge uses from three sources: the live points of their discretisation,
 * the uv box of the owning face, and the curve and point classes of the CAD. Paired u and v entry
 * points share one helper and differ only in the column of the (t, u, v) point they read. Range
 * tests compare strictly with a fraction of the width, so a range of zero width is near nothing.
 * The curve count is the one function that writes to the model: it resets class marks.
 */
#include "plexura/dravik/kernel/model/drv_predicates.h"

#include <algorithm>
#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace {

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }

// Smallest and largest of coordinate c (1 u, 2 v) over the live points.
void coordinate_range(const drv_edge *edge, int c, double *lo, double *hi) {
  *lo = *hi = drv_edge_point(edge, edge->first)[c];
  // The first point has already seeded both bounds, so an edge with a single live point gives lo
  // == hi.
  for (int k = edge->first + 1; k <= edge->last; ++k) {
    const double x = drv_edge_point(edge, k)[c];
    *lo = std::min(*lo, x);
    *hi = std::max(*hi, x);
  }
}

// With range 0..10 and fraction 0.1 the reach is 1: c = 0.5 or -0.5 gives side 0, c = 9.5 gives
// side 1, and c = 5 returns 0 with side untouched. The low end wins when both are within reach.
int near_range_end(double c, const double *range, int *side, double fraction) {
  if (!range || !side) return 0;
  const double x = (range[1] - range[0]) * fraction;
  const bool low = x > std::fabs(c - range[0]);
  if (!low && !(x > std::fabs(c - range[1]))) return 0;
  *side = low ? 0 : 1;
  return 1;
}

int range_ends(const drv_edge *edge, int c, const double *range, int *low, int *high, double fraction) {
  if (!edge || !range || !low || !high) return 0;
  double a, b;
  coordinate_range(edge, c, &a, &b);
  const double x = (range[1] - range[0]) * fraction;
  *low = 0;
  *high = 0;
  // The bound nearer this end decides between touching and not, the far bound between 1 and 2. For
  // range 0..10 and fraction 0.1, points spanning 0.2..0.7 give low 2, and points spanning 0.2..4
  // give low 1.
  if (x > std::fabs(a - range[0])) *low = x > std::fabs(b - range[0]) ? 2 : 1;
  if (x > std::fabs(b - range[1])) *high = x > std::fabs(a - range[1]) ? 2 : 1;
  return *low || *high;
}

// The point farthest from x is always one of the two extremes: for points over 2..5 and x = 3 the
// result is 2.
double max_deviation(const drv_edge *edge, int c, double x) {
  if (!edge) return 0;
  double a, b;
  coordinate_range(edge, c, &a, &b);
  return std::max(std::fabs(x - a), std::fabs(x - b));
}

// Iso in direction d (0 u, 1 v): the use's extent along d is below the
// fraction of the face's.
int is_iso(const drv_edge *edge, int d, double *middle, int *spans, double fraction) {
  if (middle) *middle = 0;
  if (!edge || !edge->face || !middle || !spans) return 0;
  const drv_face *face = edge->face;
  // Direction d is 0 or 1 while point columns start at 1 for u, hence the 1 + d and 1 + o below.
  const int o = 1 - d;
  double a, b, c, e;
  coordinate_range(edge, 1 + d, &a, &b);
  coordinate_range(edge, 1 + o, &c, &e);
  // On a face 10 wide in d with fraction 0.01, the use must stay within an extent below 0.1. On
  // failure spans keeps its old value, while middle is already 0.
  if (!((face->uv_max[d] - face->uv_min[d]) * fraction > b - a)) return 0;
  const double x = (face->uv_max[o] - face->uv_min[o]) * fraction;
  *spans = x > std::fabs(c - face->uv_min[o]) && x > std::fabs(e - face->uv_max[o]) ? 1 : 0;
  *middle = 0.5 * (a + b);
  return 1;
}

// The uv path turns back at point i, and segment (j, j + 1) spans almost
// the whole box in u or v.
bool reverses_at(const drv_edge *edge, int i, int j) {
  const drv_face *face = edge->face;
  const double du = face->uv_max[0] - face->uv_min[0], dv = face->uv_max[1] - face->uv_min[1];
  const double *s0 = drv_edge_point(edge, j), *s1 = drv_edge_point(edge, j + 1);
  // Either direction is enough, for instance a u step of 0.99 on a box 1 wide.
  if (!(std::fabs(s1[1] - s0[1]) > 0.98 * du || std::fabs(s1[2] - s0[2]) > 0.98 * dv)) return false;
  const double *p = drv_edge_point(edge, i - 1), *q = drv_edge_point(edge, i), *r = drv_edge_point(edge, i + 1);
  // Dot product of the steps into and out of point i. Zero or less means a turn of at least 90
  // degrees, and a repeated point, whose step is zero, counts as well.
  return (q[1] - p[1]) * (r[1] - q[1]) + (q[2] - p[2]) * (r[2] - q[2]) <= 0;
}

}  // namespace

int drv_curve_touches_periodic_face(const drv_edge *edge) {
  if (!edge || !edge->face || !edge->face->cad) return 0;
  const drv_cad *cad = edge->face->cad;
  if (edge->curve_id <= 0 || edge->curve_id >= cad->curve_classes.count) return 0;
  const drv_topo_class *c = drv_curve_class(cad, edge->curve_id);
  if (!c || !c->face_ids) return 0;
  for (int k = 1; k <= c->face_ids->count; ++k) {
    const int id = c->face_ids->keys[k];
    // The set's keys start at slot 1 and face ids at 1, but drv_cad_face takes a zero-based index.
    if (id >= 1 && id <= cad->face_count && drv_face_is_periodic(drv_cad_face(cad, id - 1))) return 1;
  }
  return 0;
}

int drv_count_free_and_high_order_curves(drv_cad *cad, int *free_count, int *high_order_count) {
  if (!cad || !free_count || !high_order_count) return -1;
  *free_count = 0;
  *high_order_count = 0;
  for (int i = 1; i <= cad->curve_count; ++i) {
    const drv_edge *e = drv_curve_edge(cad, i);
    if (!live(e) || (e->flags1 & DRV_EDGE_DEGENERATE) || e->curve_id <= 0) continue;
    drv_topo_class *c = drv_curve_class(cad, e->curve_id);
    // Counting only at the representative makes a class count once: with uses 4, 9 and 12 and
    // representative 4, i = 9 and i = 12 are skipped. Classes with exactly two uses keep their
    // marks.
    if (!c || c->rep_id != i || c->use_count == 2) continue;
    if (c->use_count == 1)
      ++*free_count;
    else if (c->use_count > 2)
      ++*high_order_count;
    c->mark = 0;
    for (const int id : e->end_point_ids)
      if (id > 0 && id < cad->point_classes.count && drv_point_class(cad, id)) drv_point_class(cad, id)->mark = 0;
  }
  return 0;
}

int drv_uv_point_class_has_isolated_point(const drv_face *face, int uv_index) {
  if (!face || !face->cad || uv_index <= 0 || uv_index >= face->uv_point_classes.count) return 0;
  const drv_uv_point_class *c = drv_face_uv_class(face, uv_index);
  if (!c || !c->curve_ids) return 0;
  // Unlike the face id set above, this list is read from index 0.
  for (int k = 0; k < c->curve_ids->count; ++k) {
    // Slots holding a wire or nothing have no isolated point to offer.
    const drv_edge *e = drv_curve_edge(face->cad, c->curve_ids->items[k]);
    if (live(e) && (e->flags3 & DRV_EDGE_ISOLATED_POINT)) return 1;
  }
  return 0;
}

int drv_edge_position_is_interior(const drv_edge *edge, int segment, double s) {
  if (!edge) return 0;
  // Each end can be named only as s = 0 on the first segment or s = 1 on the last. With points 1
  // to 5, (1, 0) and (4, 1) are refused while (4, 0.5) passes.
  if (segment < edge->first || (segment == edge->first && s == 0) || segment >= edge->last ||
      (segment == edge->last - 1 && s == 1))
    return 0;
  return edge->support_count <= 1 ? 1 : 0;
}

int drv_edge_index_is_not_support_end(const drv_edge *edge, int index) {
  if (!edge) return 0;
  // An edge without supports has no support end, so every index gives 1.
  for (int k = 0; k < edge->support_count; ++k)
    if (index == edge->supports[k].first || index == edge->supports[k].last) return 0;
  return 1;
}

int drv_edge_is_degenerated(const drv_edge *edge) {
  if (!edge || !edge->face) return 0;
  if (edge->flags3 & DRV_EDGE_ISOLATED_POINT) return 1;
  const drv_face *face = edge->face;
  // Keeps both divisions below away from a zero denominator.
  if (edge->uv_length <= 0 || face->uv_diagonal <= 0) return 0;
  if (!drv_edge_is_below_tolerance(edge)) return 0;
  // Compares the use's xyz length per unit of uv with a thousandth of the face's. For diagonals of
  // 100 in xyz and 1 in uv the limit is 0.1, so a use of uv length 0.5 must be shorter than 0.05.
  return 0.001 * face->xyz_diagonal / face->uv_diagonal > edge->xyz_length / edge->uv_length ? 1 : 0;
}

int drv_edge_is_below_tolerance(const drv_edge *edge) {
  if (!edge || !edge->face || !edge->face->cad || !edge->face->cad->session) return 0;
  // The tolerance is an absolute length, which drv_session_set_tolerances can derive from the
  // model's diagonal.
  return edge->xyz_length < edge->face->cad->session->tolerances.sewing_tolerance ? 1 : 0;
}

int drv_edge_find_uv_reversal(const drv_edge *edge, int *index) {
  if (index) *index = 0;
  if (!edge || !edge->face || !index || edge->last - edge->first < 2) return 0;
  int found = 0;
  // The loop below pairs each point with the segment after it, so the first segment needs its own
  // test, paired with the turn at its far end.
  if (reverses_at(edge, edge->first + 1, edge->first)) found = edge->first + 1;
  for (int i = edge->first + 1; !found && i < edge->last; ++i)
    if (reverses_at(edge, i, i)) found = i;
  *index = found;
  return found ? 1 : 0;
}

int drv_point_u_near_range_end(const double *point, const double *range, int *side, double fraction) {
  return point ? near_range_end(point[1], range, side, fraction) : 0;
}
int drv_point_v_near_range_end(const double *point, const double *range, int *side, double fraction) {
  return point ? near_range_end(point[2], range, side, fraction) : 0;
}

int drv_edge_u_range_ends(const drv_edge *edge, const double *range, int *low, int *high, double fraction) {
  return range_ends(edge, 1, range, low, high, fraction);
}
int drv_edge_v_range_ends(const drv_edge *edge, const double *range, int *low, int *high, double fraction) {
  return range_ends(edge, 2, range, low, high, fraction);
}

double drv_edge_u_max_deviation(const drv_edge *edge, double x) { return max_deviation(edge, 1, x); }
double drv_edge_v_max_deviation(const drv_edge *edge, double x) { return max_deviation(edge, 2, x); }

int drv_edge_is_iso_u(const drv_edge *edge, double *middle, int *spans, double fraction) {
  return is_iso(edge, 0, middle, spans, fraction);
}
int drv_edge_is_iso_v(const drv_edge *edge, double *middle, int *spans, double fraction) {
  return is_iso(edge, 1, middle, spans, fraction);
}

int drv_edge_pair_min_required_vertices(const drv_edge *a, const drv_edge *b) {
  if (!a || !b || !(a->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) ||
      !(b->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) || !a->required || !b->required)
    return 0;
  // The smaller count is what both uses can match; 0 means that at least one of them has no
  // required discretisation.
  return std::min(a->required->vertex_count, b->required->vertex_count);
}
