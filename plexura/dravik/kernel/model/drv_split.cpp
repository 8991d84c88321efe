// New curve and point ids, and the cut of an edge use in two at a position
// of its polyline. Everything a cut needs is allocated before anything is
// changed, so a cut either happens whole or not at all.

#include <cmath>
#include <cstring>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
// Spare room on growth: a request for id 20 in a full table makes it 31 entries long, so ids 21 to
// 30 then fit without another resize.
constexpr int kTableStep = 11;
// An edge use table grows to the needed size plus six: going from 10 uses to 11 gives 17 slots.
constexpr int kEdgeStep = 7;

// Gives 0 without a session. The trace messages here are sent only above a level of 4 or more, so
// a null session never reaches the sender.
int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }
bool removed(const drv_edge *e) { return (e->flags1 & DRV_EDGE_REMOVED) != 0; }

// Room for index id (the table then holds id + 11 entries, new ones
// empty); false with the table unchanged.
bool fit(drv_ptrarray *table, int id) {
  if (id < table->count) return true;
  // A table without storage counts as empty whatever its count says, so the clearing below then
  // starts at slot 0.
  const int old = table->items ? table->count : 0;
  if (drv_ptrarray_resize(table, id + kTableStep) != id + kTableStep) return false;
  // Cleared slots make an id that has room but no class yet read as null, which the uv class test
  // in make_classes depends on.
  std::memset(table->items + old, 0, sizeof(void *) * static_cast<std::size_t>(table->count - old));
  return true;
}

// Ids of 0 or less and ids beyond the table give null. That is how a join_point of 0 comes to mean
// that there is nothing to join.
drv_topo_class *point_class_or_null(const drv_cad *cad, int id) {
  return id > 0 && id < cad->point_classes.count ? drv_point_class(cad, id) : nullptr;
}

double sq(double x) { return x * x; }
// Points are six doubles (t, u, v, x, y, z), hence the offsets 1 to 2 here and 3 to 5 below.
// Results stay squared, so the bounds they are compared with must be squares too.
double uv_dist2(const double *a, const double *b) { return sq(a[1] - b[1]) + sq(a[2] - b[2]); }
double xyz_dist2(const double *a, const double *b) { return sq(a[3] - b[3]) + sq(a[4] - b[4]) + sq(a[5] - b[5]); }

// The whole period shift of x that brings it nearest to the middle of a and
// b (where the sum of squared distances to them is least).
double nearest_period(double x, double a, double b, double period) {
  // With x = 0.1, neighbours 6.2 and 6.4 and period 6.28, the middle is 6.3, the quotient 0.987
  // and k = 1, so x becomes 6.38.
  const double k = std::nearbyint((0.5 * (a + b) - x) / period);
  // A coordinate that is infinite or not a number gives no usable k; x then goes back as it came.
  return std::isfinite(k) ? x + k * period : x;
}

// The pieces of a cut while they are being made: polylines (t, u, v, x, y,
// z) of the head and of the tail.
struct Piece {
  // Capacity counts points, not doubles, and first and last are both inclusive. The struct frees
  // nothing itself: the buffer belongs to Cut until give_piece hands it to an edge.
  double *points = nullptr;
  int capacity = 0;
  int first = 0;
  int last = 0;
};

// Everything a cut allocates, made before the working CAD is touched.
struct Cut {
  // E is borrowed; the other pointers are owned. Commit nulls each one as it passes it on, so the
  // destructor frees just what was not handed over, and an early return undoes the preparation by
  // itself.
  drv_edge *edge = nullptr;  // the existing edge use E
  drv_edge *piece = nullptr;  // the new one N
  Piece head, tail;
  drv_topo_class *curve_class = nullptr;
  drv_curve_slot *slot = nullptr;
  drv_topo_class *points = nullptr;   // the two point ids at the cut, one class
  drv_uv_point_class *uv[2] = {};     // uv points at the cut (one class unless overlap)
  int curve_id = 0, point_ids[2] = {}, uv_ids[2] = {};

  Cut() = default;
  // A copy would free the same buffers and classes a second time.
  Cut(const Cut &) = delete;
  Cut &operator=(const Cut &) = delete;
  ~Cut() {
    quorvane_free(head.points);
    quorvane_free(tail.points);
    drv_edge_free(piece);
    drv_topo_class_free(curve_class);
    quorvane_free(slot);
    drv_topo_class_free(points);
    // A cut without overlap keeps one class in both places, so it must be freed once only.
    if (uv[1] != uv[0]) drv_uv_point_class_free(uv[1]);
    drv_uv_point_class_free(uv[0]);
  }
};

// Lets the discretisation re-space a piece's end near the cut. The piece is
// refined as a copy of E that owns the piece's polyline, so neither E nor
// its spans change: -5 when the refinement ran out of memory.
int refine_piece(const drv_edge *edge, Piece *piece, int which, std::uint8_t *flags1, std::int32_t *fallback) {
  drv_edge copy = *edge;
  // The struct copy shares E's support array, so it is detached before the refinement can write to
  // it.
  copy.supports = nullptr;
  copy.support_count = 0;
  copy.points = piece->points;
  copy.point_capacity = piece->capacity;
  copy.first = piece->first;
  copy.last = piece->last;
  // The callers pass 1 for the end of the head and 0 for the start of the tail, the extremity at
  // the cut in each case.
  const int status = drv_edge_refine_extremity(&copy, which);
  // Read back even when the refinement failed, because it may have replaced the buffer; Cut must
  // free the current one, not the old address.
  piece->points = copy.points;
  piece->capacity = copy.point_capacity;
  piece->first = copy.first;
  piece->last = copy.last;
  *flags1 = copy.flags1;
  *fallback = copy.refine_count;
  return status;
}

// The cut point at (a, s) between P and Q: interpolated, or evaluated on
// the CAD and brought into the period of its neighbours.
void cut_point(drv_edge *e, int a, double s, int new_is_head, double *out) {
  drv_face *face = e->face;
  drv_cad *cad = face->cad;
  const int trace = trace_level(cad);
  const double *P = drv_edge_point(e, a), *Q = drv_edge_point(e, a + 1);
  double L[6];
  for (int k = 0; k < 6; ++k) L[k] = P[k] + s * (Q[k] - P[k]);
  // The interpolated point is stored first, so each early return below leaves a complete result in
  // out.
  std::memcpy(out, L, sizeof L);
  // A joined edge use, or one without a CAD edge, has no single curve to evaluate and keeps the
  // interpolation.
  if ((e->flags1 & DRV_EDGE_JOINED) || !e->cad_edge) return;
  double c[6] = {L[0]};
  // The curve turns t into u, v and the surface turns those into x, y, z, filling c from left to
  // right. If either call fails, the interpolated point stands.
  if (quorvane_cad_edge_curve(e->cad_edge, L[0], c + 1, nullptr, nullptr) != 0 ||
      quorvane_cad_face_surface(face->cad_face, c + 1, c + 3, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return;
  const double pq2 = xyz_dist2(P, Q);
  // Both sides are squared: 0.0441 is 0.21 times 0.21, so the search starts when the evaluated
  // point lies further from the chord point than 21% of the length of PQ. With PQ of length 1 and
  // an offset of 0.3, 0.09 exceeds 0.0441. Cuts almost on P or Q are left out.
  if (s > 0.001 && s < 0.999 && drv_curve_points_distinct(P, Q, e, new_is_head ? 0.0 : sq(e->uv_length)) &&
      xyz_dist2(c, L) > 0.0441 * pq2) {
    if (trace > 99) drv_send_format(cad->session, 0, "need spf : %e - %e \n", xyz_dist2(c, L), pq2);
    double m[6];
    // Only a result of 2 makes m usable; otherwise the directly evaluated point stays.
    if (drv_edge_find_mpoint(e, P, Q, m, s - 0.1, s, s + 0.1) == 2)
      std::memcpy(c, m, sizeof m);
    else if (trace > 69)
      drv_send_format(cad->session, 0, "error for spf : %e \n", s);
  }
  int up = 0, vp = 0;
  double periods[2] = {0.0, 0.0};
  if (quorvane_cad_face_get_surface_periodicity(face->cad_face, &up, &vp, periods, periods + 1) == 0) {
    const int periodic[2] = {up, vp};
    for (int d = 0; d < 2; ++d) {
      // On a periodic surface the evaluated u or v can lie whole periods away from P and Q, and
      // the polyline would then jump across the parameter plane. The shift changes u and v only;
      // x, y, z describe the same place.
      if (!periodic[d] || !(periods[d] > 0.0)) continue;
      const double before = c[1 + d];
      c[1 + d] = nearest_period(before, P[1 + d], Q[1 + d], periods[d]);
      if (c[1 + d] != before && trace > 69)
        drv_send_format(cad->session, 0,
                        d == 0 ? "Set on uperiod while splitting curve : %lf -> %lf (%lf)\n"
                               : "Set on vperiod while splitting curve : %lf -> %lf (%lf)\n",
                        before, c[1 + d], periods[d]);
    }
  }
  std::memcpy(out, c, sizeof c);
}

// Allocates the two polylines, the cut point written in (or, for an
// overlap, segment a kept by both).
bool make_pieces(Cut &cut, int a, int overlap, int new_is_head, double s) {
  drv_edge *e = cut.edge;
  // Both copies hold segment a in full. With first 0, last 9 and a = 4, the head gets points 0 to
  // 5 and the tail points 4 to 9, six each.
  const int head_count = a + 2, tail_count = e->last - a + 1;
  cut.head.points = qv::alloc_array<double>(6LL * head_count);
  cut.tail.points = qv::alloc_array<double>(6LL * tail_count);
  if (!cut.head.points || !cut.tail.points) return false;
  std::memcpy(cut.head.points, e->points, sizeof(double) * 6 * head_count);
  std::memcpy(cut.tail.points, drv_edge_point(e, a), sizeof(double) * 6 * tail_count);
  // The head keeps E's indices, while the tail is renumbered so that old point a becomes its point
  // 0.
  cut.head = {cut.head.points, head_count, e->first, a + 1};
  cut.tail = {cut.tail.points, tail_count, 0, e->last - a};
  if (overlap) return true;  // head ends at old a + 1, tail starts at old a

  double c[6];
  cut_point(e, a, s, new_is_head, c);
  const double *P = drv_edge_point(e, a), *Q = drv_edge_point(e, a + 1);
  // Squared again: 0.01 means within a tenth of the segment's length in the uv plane.
  const double bound = 0.01 * uv_dist2(P, Q);
  const bool near_p = s <= 0.5 && uv_dist2(c, P) < bound, near_q = s > 0.5 && uv_dist2(c, Q) < bound;
  if (near_p || near_q) {
    if (trace_level(e->face->cad) > 99) drv_send_format(e->face->cad->session, 0, "Filtering support point @%d\n", e->face->id);
    // The cut point replaces a support point it nearly coincides with, which avoids a tiny
    // segment. In the example above the head then ends at index 4 instead of 5. The test on the
    // range keeps at least two points in a piece.
    if (near_p && cut.head.last - cut.head.first > 1) --cut.head.last;
    if (near_q && cut.tail.last - cut.tail.first > 1) ++cut.tail.first;
  }
  // Without overlap this overwrites the far point of segment a in each copy, so the head becomes 0
  // to 4 plus the cut point and the tail the cut point plus 5 to 9.
  std::memcpy(cut.head.points + 6 * cut.head.last, c, sizeof c);
  std::memcpy(cut.tail.points + 6 * cut.tail.first, c, sizeof c);
  return true;
}

// The classes of the new ids, and room for every insertion the commit
// makes into existing sets and lists.
bool make_classes(Cut &cut, int join_point, int overlap, int new_is_head) {
  drv_edge *e = cut.edge;
  drv_face *face = e->face;
  drv_cad *cad = face->cad;
  // These ids are only planned: the counts move in commit, so a failed cut uses none up. No other
  // curve or point may be created between here and commit, or the ids would clash.
  cut.curve_id = cad->curve_count + 1;
  // The margin below the largest int leaves room for two more ids plus the 11 entries that fit
  // adds.
  if (cut.curve_id <= 0 || cad->point_count > 0x7ffffff0 || face->uv_point_count > 0x7ffffff0) return false;
  cut.point_ids[0] = cad->point_count + 1;
  cut.point_ids[1] = cad->point_count + 2;
  cut.uv_ids[0] = face->uv_point_count + 1;
  cut.uv_ids[1] = face->uv_point_count + 2;
  // Making room for the higher id of a pair covers the lower one. A failure later on leaves longer
  // tables with empty slots, but unchanged counts.
  if (!fit(&cad->curve_classes, cut.curve_id) || !fit(&cad->curve_slots, cut.curve_id) ||
      !fit(&cad->point_classes, cut.point_ids[1]) || !fit(&face->uv_point_classes, cut.uv_ids[1]))
    return false;

  cut.curve_class = drv_topo_class_new(cut.curve_id, face->id, 0, 0);
  cut.slot = drv_curve_slot_new_edge(cut.piece);
  if (!cut.curve_class || !cut.slot) return false;
  // A piece of a removed edge use must not count as a use of its curve.
  if (removed(e)) cut.curve_class->use_count = 0;

  // The cut point: the new piece's end first, then E's, one class.
  const int first = new_is_head ? cut.point_ids[1] : cut.point_ids[0];
  // Whichever side is new, the head ends at point_ids[1] and the tail starts at point_ids[0]. With
  // 20 points so far, the tail starts at 21 and the head ends at 22.
  const int second = new_is_head ? cut.point_ids[0] : cut.point_ids[1];
  cut.points = drv_topo_class_new(first, face->id, cut.curve_id, 1);
  if (!cut.points || drv_intarray_push(cut.points->members, second) == 0 ||
      drv_intset_insert(cut.points->curve_ids, e->curve_id) == 0)
    return false;
  cut.points->member_count = 2;

  // uv points: the first made ends the new piece, the second E; one class
  // (E's first on a tail cut, the new head's on a head cut) unless overlap.
  cut.uv[0] = drv_uv_point_class_new(cut.uv_ids[0], cut.curve_id, 2);
  cut.uv[1] = drv_uv_point_class_new(cut.uv_ids[1], e->curve_id, 2);
  if (!cut.uv[0] || !cut.uv[1]) return false;
  if (!overlap) {
    // Either way the class made for the head piece survives. It takes over the other's id and
    // curve before that one is freed, and a failed push leaves both separate for the destructor.
    drv_uv_point_class *keep = new_is_head ? cut.uv[0] : cut.uv[1], *gone = new_is_head ? cut.uv[1] : cut.uv[0];
    if (drv_intarray_push(keep->members, gone->rep_index) == 0 ||
        drv_intarray_push(keep->curve_ids, gone->curve_ids->items[0]) == 0)
      return false;
    keep->member_count = 2;
    drv_uv_point_class_free(gone);
    // Commit compares the two pointers to tell a shared class from an overlap.
    cut.uv[0] = cut.uv[1] = keep;
  }

  // Room in the classes the commit adds to.
  for (const int p : e->end_point_ids)
    if (drv_topo_class *c = point_class_or_null(cad, p); c && drv_intset_fit(c->curve_ids, c->curve_ids->count + 1L) != 0)
      return false;
  // The old end that passes to the new piece: E's start when the piece is the head, E's end when
  // it is the tail.
  const int handed = e->end_uv_points[new_is_head ? 0 : 1];
  if (handed > 0 && handed < face->uv_point_classes.count && face->uv_point_classes.items[handed]) {
    drv_intarray *curves = drv_face_uv_class(face, handed)->curve_ids;
    if (qv::int_array_reserve(curves, curves->count + 1) != 0) return false;
  }
  if (drv_topo_class *j = point_class_or_null(cad, join_point)) {
    // Room is made in both classes, so the merge in commit has it whichever one absorbs the other.
    if (drv_topo_class_reserve_union(j, cut.points) != 0 || drv_topo_class_reserve_union(cut.points, j) != 0)
      return false;
  }
  if (drv_intset_fit(&cut.piece->cells, e->cells.count) != 0) return false;
  // Keys of an int set run from 1 to count, not from 0.
  for (int k = 1; k <= e->cells.count; ++k) {
    const int cell = e->cells.keys[k];
    // The same cells are skipped in commit; the two tests must stay alike, or an insertion there
    // would have no room reserved.
    if (!cad->grid_cells || cell < 0 || cell >= cad->grid_cell_count) continue;
    drv_intset *set = &cad->grid_cells[cell];
    if (drv_grid_cell_ready(cad, cell) != 0 || drv_intset_fit(set, set->count + 1L) != 0) return false;
  }
  return true;
}

// Works from the polyline, so it must run after give_piece. Commit needs the resulting xyz_length
// to place the cut on the abscissa.
void set_lengths(drv_edge *e) {
  drv_edge_polyline_lengths(e);
  e->chord_deviation = drv_edge_chord_deviation(e);
}

// Frees the edge's old polyline and takes the piece's. Both halves were copied beforehand, so E's
// own points are no longer needed.
void give_piece(drv_edge *e, Piece &piece) {
  quorvane_free(e->points);
  e->points = piece.points;
  e->point_capacity = piece.capacity;
  e->first = piece.first;
  e->last = piece.last;
  // The edge owns the buffer now; without this, Cut would free it as well.
  piece.points = nullptr;
  if (e->support_count > 0 && e->supports) {
    // The first span must follow the new index range, since a tail no longer starts where E did.
    e->supports[0].first = e->first;
    e->supports[0].last = e->last;
  }
}

// Nothing here can fail: every allocation was made beforehand.
drv_edge *commit(Cut &cut, int join_point, int overlap, int new_is_head) {
  drv_edge *e = cut.edge, *n = cut.piece;
  drv_face *face = e->face;
  drv_cad *cad = face->cad;
  // The old ends are saved because E's fields are overwritten before all of them have been passed
  // on.
  const double old_start = e->start_abscissa, old_end = e->end_abscissa;
  const int old_points[2] = {e->end_point_ids[0], e->end_point_ids[1]};
  const int old_uv[2] = {e->end_uv_points[0], e->end_uv_points[1]};

  give_piece(new_is_head ? n : e, cut.head);
  give_piece(new_is_head ? e : n, cut.tail);
  drv_edge *head = new_is_head ? n : e, *tail = new_is_head ? e : n;
  set_lengths(e);
  set_lengths(n);
  const double h = head->xyz_length, t = tail->xyz_length;
  // The cut divides the abscissa range by length in space: head 3, tail 1 and range 0 to 8 give
  // 0.75 times 8, so 6. Two pieces of zero length put the cut at the old start.
  const double cut_at = old_start + (h + t > 0.0 ? h / (h + t) : 0.0) * (old_end - old_start);
  head->start_abscissa = old_start;
  head->end_abscissa = cut_at;
  tail->start_abscissa = cut_at;
  tail->end_abscissa = old_end;

  // Ids and links.
  cad->curve_count = cut.curve_id;
  cad->curve_classes.items[cut.curve_id] = cut.curve_class;
  cad->curve_slots.items[cut.curve_id] = cut.slot;
  cut.curve_class = nullptr;
  cut.slot = nullptr;
  n->curve_id = cut.curve_id;
  n->original_curve_id = e->original_curve_id;
  n->required = e->required;
  // Both pieces share one required object, so the new one adds its own reference.
  if (n->required) ++n->required->reference_count;
  for (int k = 1; k <= e->cells.count; ++k) {
    const int cell = e->cells.keys[k];
    qv::int_set_insert(&n->cells, cell);
    if (cad->grid_cells && cell >= 0 && cell < cad->grid_cell_count)
      qv::int_set_insert(&cad->grid_cells[cell], n->curve_id);
  }

  // Point ids: the old ends' classes list the curves ending there.
  for (const int p : old_points)
    if (drv_topo_class *c = point_class_or_null(cad, p)) drv_intset_remove(c->curve_ids, e->curve_id);
  // The head inherits the old start and the tail the old end. On a closed edge use both can be in
  // one class: E is taken out, then both curves go in, a net gain of one, which is the room
  // make_classes reserved.
  if (drv_topo_class *c = point_class_or_null(cad, old_points[0]))
    drv_intset_insert(c->curve_ids, new_is_head ? n->curve_id : e->curve_id);
  if (drv_topo_class *c = point_class_or_null(cad, old_points[1]))
    drv_intset_insert(c->curve_ids, new_is_head ? e->curve_id : n->curve_id);
  cad->point_count = cut.point_ids[1];
  // Both ids lead to one class object, so the two ends at the cut count as the same point even
  // though their ids differ.
  cad->point_classes.items[cut.point_ids[0]] = cut.points;
  cad->point_classes.items[cut.point_ids[1]] = cut.points;
  face->uv_point_count = cut.uv_ids[1];
  face->uv_point_classes.items[cut.uv_ids[0]] = cut.uv[0];
  face->uv_point_classes.items[cut.uv_ids[1]] = cut.uv[1];
  const int live_ends = removed(e) ? 0 : 1;
  // A shared uv class holds two edge ends; with an overlap each class holds one. Ends of a removed
  // edge use count as none.
  cut.uv[0]->edge_end_count = cut.uv[1] == cut.uv[0] ? 2 * live_ends : live_ends;
  cut.uv[1]->edge_end_count = cut.uv[1] == cut.uv[0] ? 2 * live_ends : live_ends;
  // Both classes get the same fresh number, which still ties the two sides together when an
  // overlap keeps them apart.
  cut.uv[0]->cut_pair = cut.uv[1]->cut_pair = ++face->cut_pair_count;

  if (new_is_head) {
    n->end_point_ids[0] = old_points[0];
    n->end_point_ids[1] = cut.point_ids[1];
    e->end_point_ids[0] = cut.point_ids[0];
    n->end_uv_points[0] = old_uv[0];
    n->end_uv_points[1] = cut.uv_ids[0];
    e->end_uv_points[0] = cut.uv_ids[1];
    n->flags3 |= e->flags3 & DRV_EDGE_START_TAGGED;
    n->flags2 |= e->flags2 & DRV_EDGE_START_REQUIRED;
    // E's start is now the cut point, so the requirement moves with the old start to the new
    // piece. The tail case below does the same for the end.
    e->flags2 &= static_cast<std::uint8_t>(~DRV_EDGE_START_REQUIRED);
    n->flags3 &= static_cast<std::uint8_t>(~DRV_EDGE_END_REQUIRED);
  } else {
    n->end_point_ids[0] = cut.point_ids[0];
    n->end_point_ids[1] = old_points[1];
    e->end_point_ids[1] = cut.point_ids[1];
    n->end_uv_points[0] = cut.uv_ids[0];
    n->end_uv_points[1] = old_uv[1];
    e->end_uv_points[1] = cut.uv_ids[1];
    n->flags2 &= static_cast<std::uint8_t>(~DRV_EDGE_START_REQUIRED);
    n->flags3 |= e->flags3 & (DRV_EDGE_END_TAGGED | DRV_EDGE_END_REQUIRED);
    e->flags3 &= static_cast<std::uint8_t>(~DRV_EDGE_END_REQUIRED);
  }
  const int handed = old_uv[new_is_head ? 0 : 1];
  drv_face_point_class_replace_curve(n, e, handed);
  // The tables hold these classes now, so Cut lets go of them before the merge can change them.
  cut.points = nullptr;
  cut.uv[0] = cut.uv[1] = nullptr;
  // Joining comes after the new ids are in the tables, since the merge works by id. The id passed
  // is the head's end in both cases.
  if (point_class_or_null(cad, join_point))
    drv_point_classes_merge(cad, join_point, new_is_head ? n->end_point_ids[1] : e->end_point_ids[1]);

  e->flags3 |= DRV_EDGE_SPLIT_PIECE;
  n->flags3 |= DRV_EDGE_SPLIT_PIECE;
  // The caller receives the piece, which is not yet in the face's list of edge uses.
  cut.piece = nullptr;
  return n;
}

}  // namespace

// Returns the new id, or 0 on failure, which is never a valid id. The edge must have a face, and
// the class and slot are published together, with the count raised last.
int drv_curve_new(drv_cad *cad, drv_edge *edge) {
  if (!cad || !edge || !edge->face || cad->curve_count >= 0x7ffffff0) return 0;
  const int id = cad->curve_count + 1;
  if (!fit(&cad->curve_classes, id) || !fit(&cad->curve_slots, id)) return 0;
  drv_topo_class *c = drv_topo_class_new(id, edge->face->id, 0, 0);
  drv_curve_slot *slot = drv_curve_slot_new_edge(edge);
  // If only one of the two could be made, it is released here and the count stays as it was.
  if (!c || !slot) {
    drv_topo_class_free(c);
    quorvane_free(slot);
    return 0;
  }
  if (removed(edge)) c->use_count = 0;
  cad->curve_classes.items[id] = c;
  cad->curve_slots.items[id] = slot;
  cad->curve_count = id;
  return id;
}

// The class records edge->curve_id, so the edge needs its curve id first. The new id is not
// written into the edge's ends; that is left to the caller.
int drv_point_new(drv_cad *cad, drv_edge *edge) {
  if (!cad || !edge || !edge->face || cad->point_count >= 0x7ffffff0) return 0;
  const int id = cad->point_count + 1;
  if (!fit(&cad->point_classes, id)) return 0;
  drv_topo_class *c = drv_topo_class_new(id, edge->face->id, edge->curve_id, 1);
  if (!c) return 0;
  cad->point_classes.items[id] = c;
  cad->point_count = id;
  return id;
}

// Ensures slots for extra more edge uses without changing edge_use_count. Note that
// edge_uses.count is the number of slots, not of uses. Returns 0, -1 for bad arguments or the
// out-of-memory status.
int drv_face_reserve_edges(drv_face *face, int extra) {
  if (!face || extra < 0) return -1;
  // Summed in 64 bits so that a large extra cannot overflow before the limit is tested.
  const long long need = static_cast<long long>(face->edge_use_count) + extra;
  if (need <= face->edge_uses.count) return 0;
  if (need > 0x7ffffff0) return kNoMemory;
  const int size = static_cast<int>(need) + kEdgeStep - 1;
  const int old = face->edge_uses.items ? face->edge_uses.count : 0;
  if (drv_ptrarray_resize(&face->edge_uses, size) != size) return kNoMemory;
  std::memset(face->edge_uses.items + old, 0, sizeof(void *) * static_cast<std::size_t>(size - old));
  return 0;
}

// Cuts between points a and a + 1, with s running from 0 to 1 along that segment. Returns the new
// piece, or null with E's geometry, ids and flags as they were. The piece still has to be added to
// the face, as drv_face_split_edge does.
drv_edge *drv_edge_split(drv_edge *edge, int a, int join_point, int overlap, int new_is_head, double s) {
  // A value that is not a number has to be refused here, because fmax would turn it into 0 and cut
  // at point a.
  if (!edge || !edge->face || !edge->face->cad || !edge->points || !std::isfinite(s)) return nullptr;
  s = std::fmin(1.0, std::fmax(0.0, s));
  // A cut exactly on an end would leave a piece without length. For points 0 to 9, a may be 0 to
  // 8, except a = 0 with s = 0 and a = 8 with s = 1.
  if (a < edge->first || a >= edge->last || (a == edge->first && s == 0.0) || (a == edge->last - 1 && s == 1.0))
    return nullptr;
  drv_face *face = edge->face;
  drv_cad *cad = face->cad;

  Cut cut;
  cut.edge = edge;
  cut.piece = drv_edge_create(face, edge->cad_edge);
  if (!cut.piece || !make_pieces(cut, a, overlap, new_is_head, s)) return nullptr;
  drv_edge *n = cut.piece;
  n->contour_class = edge->contour_class;
  n->multiplicity = edge->multiplicity;
  n->flags2 = edge->flags2 & (DRV_EDGE_BOUNDING | DRV_EDGE_PROPERTY_2 | DRV_EDGE_HAS_REQUIRED_DISCRETIZATION);
  if (overlap) {
    n->flags1 |= static_cast<std::uint8_t>(DRV_EDGE_OVERLAP_SPLIT | DRV_EDGE_JOINED);
  } else {
    if (edge->flags1 & DRV_EDGE_JOINED) n->flags1 |= DRV_EDGE_JOINED;
    // Both pieces as copies of E, so the refinement sees E's flags.
    std::uint8_t head_flags = 0, tail_flags = 0;
    std::int32_t head_fallback = 0, tail_fallback = 0;
    // Only a cut at a new point is refined; an overlap keeps the existing points of segment a.
    // Both pieces are refined before anything is committed, so running out of memory here still
    // leaves E whole.
    if (refine_piece(edge, &cut.head, 1, &head_flags, &head_fallback) != 0 ||
        refine_piece(edge, &cut.tail, 0, &tail_flags, &tail_fallback) != 0)
      return nullptr;
    n->refine_count = new_is_head ? head_fallback : tail_fallback;
    n->flags1 |= (new_is_head ? head_flags : tail_flags) & DRV_EDGE_MANY_MIDPOINT_FAILURES;
  }
  // The last step that can fail. Changes to E and to the conflict counter must stay below it.
  if (!make_classes(cut, join_point, overlap, new_is_head)) return nullptr;

  if (edge->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) {
    if (trace_level(cad) > 4)
      drv_send_format(cad->session, 0, "  Warning : splitting a curve with a required discretization @%i\n", face->id);
    ++cad->required_discretization_conflicts;
  }
  if (overlap) {
    // No refinement ran for an overlap, so the piece takes over E's earlier results.
    n->refine_count = edge->refine_count;
    n->flags1 |= edge->flags1 & DRV_EDGE_MANY_MIDPOINT_FAILURES;
    edge->flags1 |= static_cast<std::uint8_t>(DRV_EDGE_OVERLAP_SPLIT | DRV_EDGE_JOINED);
  }
  return commit(cut, join_point, overlap, new_is_head);
}

// Cuts an edge use and appends the new piece to the face. The status is optional: 0 on success,
// the reservation's error, or -1 for a cut that failed for whatever reason, memory included.
drv_edge *drv_face_split_edge(drv_edge *edge, int a, int join_point, int overlap, int new_is_head, double s,
                              int *status) {
  // The slot is reserved before the cut, since a finished cut could not be undone if the list then
  // failed to grow.
  int st = edge && edge->face ? drv_face_reserve_edges(edge->face, 1) : -1;
  drv_edge *piece = st == 0 ? drv_edge_split(edge, a, join_point, overlap, new_is_head, s) : nullptr;
  if (st == 0 && !piece) st = -1;
  if (piece) {
    drv_face *face = edge->face;
    // The index of an edge use equals its slot in the face's list, so it is read before the count
    // goes up.
    piece->index = face->edge_use_count;
    face->edge_uses.items[face->edge_use_count++] = piece;
  }
  if (status) *status = st;
  return piece;
}
