// The period window of a face's uv domain: rewindowing edge uses into one
// period, cutting and trimming their ends at the window's boundary, and the
// contour classes carrying the seam codes.

#include <algorithm>
#include <climits>
#include <cmath>

#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Brings edge uses into one period of the surface, trims their ends at the window's boundary,
// groups them into contours and decides in which directions a face is to be closed. Rewindowing
// stores the window in surface_range, which trimming and the closing analysis read. Sides are
// ordered umin, umax, vmin, vmax, with a two-bit code each: 0 for none, 1 for a contact found by
// tolerance, 2 for the stronger mark, which trimming puts on uv classes. Contours copy these codes
// when they are built, so they must be rebuilt after the codes change.
int trace_level(const drv_face *face) {
  return face->cad && face->cad->session ? face->cad->session->tolerances.trace_level : 0;
}
drv_session *session_of(const drv_face *face) { return face->cad ? face->cad->session : nullptr; }

// Casting a double outside the int range is undefined, hence the limits. The negated tests also
// catch NaN, which gives INT_MIN.
int clamp_int(double k) {
  if (!(k > INT_MIN)) return INT_MIN;
  if (!(k < INT_MAX)) return INT_MAX;
  return static_cast<int>(k);
}

// Periods k to add to x for ref <= x + k p <= ref + p (k = 0 when x is
// already there, the window being closed at both ends).
double periods_into(double x, double ref, double p) {
  // With ref 0 and p 360, x = -10 gives k = 1 (350) and x = 800 gives k = -ceil(440 / 360) = -2
  // (80); x = 360 stays, being on the closed end.
  double k = 0;
  if (x < ref)
    k = std::ceil((ref - x) / p);
  else if (x > ref + p)
    k = -std::ceil((x - ref - p) / p);
  // Rounding of the division: one step settles it.
  if (x + k * p < ref) k += 1;
  if (x + k * p > ref + p) k -= 1;
  return k;
}

// Moves e along the segment from n: tau 0 puts it on n, 1 leaves it, above 1 extends past it. All
// six components move together, so the uv and the rest of the point stay consistent.
void lerp(double *e, const double *n, double tau) {
  for (int c = 0; c < 6; ++c) e[c] = n[c] + tau * (e[c] - n[c]);
}

// e moves by whole periods to its image nearest n, when strictly closer.
void nearest_image(double *e, double n, double p) {
  if (!(p > 0) || !std::isfinite(*e) || !std::isfinite(n)) return;
  // With period 360, n = 355 and e = 2, k = nearbyint(353 / 360) = 1 and e becomes 362. The image
  // may lie outside the window, which the trimming needs to find the crossing.
  const double k = std::nearbyint((n - *e) / p);
  if (k != 0 && std::fabs(*e + k * p - n) < std::fabs(*e - n)) *e += k * p;
}

}  // namespace

int drv_edge_rewindow(drv_edge *edge, const double *reference, int *u_shifts, int *v_shifts) {
  if (!edge || !edge->face || !edge->face->cad_face || !reference) return 0;
  drv_face *face = edge->face;
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  // If the periodicity cannot be had, the edge and the shift arrays stay untouched, though the
  // result is still 0.
  if (quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0],
                                                &period[1]) != 0)
    return 0;
  int *shifts[2] = {u_shifts, v_shifts};
  static const char *const kInconsistent[2] = {" period inconsistency on u @%i : %i %e \n",
                                               " period inconsistency on v @%i : %i %e \n"};
  for (int d = 0; d < 2; ++d) {
    // The shifts of a non-periodic direction are not written, so a caller that reads them must set
    // them beforehand.
    if (!periodic[d]) continue;
    if (shifts[d]) shifts[d][0] = shifts[d][1] = 0;
    const double p = period[d], ref = reference[d];
    if (!(p > 0) || !std::isfinite(p) || !std::isfinite(ref)) {
      // No window to bring the points into: leave this direction.
      drv_send_format(session_of(face), -1, kInconsistent[d], face->id, periodic[d], p);
      continue;
    }
    // Each point is shifted on its own, so an edge crossing the boundary is split across the
    // window: with window 0 to 360, u values 350 and 370 become 350 and 10. The shifts keep the
    // periods added at the first and last points; a non-finite end point leaves its shift at 0.
    for (int j = edge->first; j <= edge->last; ++j) {
      double *x = drv_edge_point(edge, j) + 1 + d;
      if (!std::isfinite(*x)) continue;
      const double k = periods_into(*x, ref, p);
      *x += k * p;
      if (shifts[d] && j == edge->first) shifts[d][0] = clamp_int(k);
      if (shifts[d] && j == edge->last) shifts[d][1] = clamp_int(k);
    }
    // The window is recorded on the face, not the edge, so the last rewindowed edge sets it for
    // all; uses of one face need the same reference.
    face->surface_range[2 * d] = ref;
    face->surface_range[2 * d + 1] = ref + p;
  }
  drv_edge_polyline_lengths(edge);
  return 0;
}

int drv_edge_cut_at(drv_edge *edge, int which, int index, double x) {
  // The cut lies on the segment from index to index + 1, so index must be before the last point.
  if (!edge || (which != 0 && which != 1) || index < edge->first || index >= edge->last) return -1;
  double *a = drv_edge_point(edge, index), *b = drv_edge_point(edge, index + 1);
  // Keeps the tail for which = 0 and the head for 1, overwriting the end point in place. Between
  // values 2 and 4, x = 0.25 gives 2.5 as the new start or the new end. The limits 0.9999 and 1e-4
  // stop the new end from falling on the point it is joined to, which would leave a segment of no
  // length.
  if (which == 0) {
    edge->first = index;
    x = std::fmin(x, 0.9999);
    for (int c = 0; c < 6; ++c) a[c] += x * (b[c] - a[c]);
  } else {
    edge->last = index + 1;
    x = std::fmax(x, 1e-4);
    for (int c = 0; c < 6; ++c) b[c] = a[c] + x * (b[c] - a[c]);
  }
  drv_edge_polyline_lengths(edge);
  return 0;
}

drv_edge *drv_trim_discretized_edge(drv_edge *edge, int which, int u_direction, int v_direction, int partner_class,
                                    int force) {
  if (!edge || !edge->face || edge->last <= edge->first || (which != 0 && which != 1)) return nullptr;
  drv_face *face = edge->face;
  const bool trace = trace_level(face) > 99;
  drv_session *session = session_of(face);
  if (trace) drv_send_format(session, 0, "trim : %i %i %i \n", which, u_direction, v_direction);
  // e is the end being trimmed and n its neighbour inside the edge; e is changed in place, so the
  // later steps see the moved point.
  double *e = drv_edge_point(edge, which == 0 ? edge->first : edge->last);
  const double *n = drv_edge_point(edge, which == 0 ? edge->first + 1 : edge->last - 1);
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  if (face->cad_face)
    quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
  // Rewindowing may have put the end on the far side of the window from its neighbour. Taking the
  // image nearest the neighbour makes the segment short again, so that its crossing with the
  // boundary can be computed.
  for (int d = 0; d < 2; ++d)
    if (periodic[d]) nearest_image(e + 1 + d, n[1 + d], period[d]);

  const int direction[2] = {u_direction, v_direction};
  static const char *const kWrong[2] = {"erdvc u (%e,%e) (%e, %e) \n", "erdvc v (%e,%e) (%e, %e) \n"};
  static const char *const kTau[2] = {"tu (%i) = %e \n", "tv (%i) = %e \n"};
  for (int d = 0; d < 2; ++d) {
    // c is the coordinate being trimmed and o the other one: 1 and 2 for u, 2 and 1 for v.
    const int c = 1 + d, o = 2 - d;
    if (direction[d] == 0) continue;
    // Unless forced, a segment running mostly along the boundary is left alone: a change of 5 in v
    // against 1 in u skips the u trim, a change of 3 does not.
    if (!force && !(std::fabs(e[o] - n[o]) < 4 * std::fabs(e[c] - n[c]))) continue;
    // Crossing towards the low side of the window at this end?
    const bool low = (which == 1) == (direction[d] < 0);
    // A negative tau means no move. In window 0 to 360 with n = 355 and e = 362, a high crossing
    // gives tau = 5 / 7 and e lands on 360; with e = 358, tau = 5 / 3 extends it to 360.
    double tau = -1;
    if (low && e[c] < n[c])
      tau = (face->surface_range[2 * d] - n[c]) / (e[c] - n[c]);
    else if (!low && e[c] > n[c])
      tau = (face->surface_range[2 * d + 1] - n[c]) / (e[c] - n[c]);
    else if (trace)
      drv_send_format(session, 0, kWrong[d], e[1], e[2], n[1], n[2]);
    if (tau >= 0) {
      if (trace) drv_send_format(session, 0, kTau[d], force, tau);
      lerp(e, n, tau);
    }
  }

  const int end = edge->end_uv_points[which];
  drv_uv_point_class *cls =
      end > 0 && end < face->uv_point_classes.count ? drv_face_uv_class(face, end) : nullptr;
  if (cls) {
    // Sides indexed umin, umax, vmin, vmax; the last point crossing towards
    // increasing u lies on umax, the first point on umin.
    for (int d = 0; d < 2; ++d) {
      // The mark depends on the requested direction alone, so it is set even when the point was
      // not moved above.
      if (direction[d] == 0) continue;
      const bool high = (direction[d] > 0) == (which == 1);
      drv_uv_class_set_side_state(cls, 2 * d + (high ? 1 : 0), 2);
    }
    drv_uv_point_class *partner = partner_class > 0 && partner_class < face->uv_point_classes.count
                                      ? drv_face_uv_class(face, partner_class)
                                      : nullptr;
    // s ^ 1 swaps min and max (0 with 1, 2 with 3): the partner is marked on the opposite side in
    // the same direction. Marks of 2 the class already had are passed on too.
    if (partner)
      for (int s = 0; s < 4; ++s)
        if (drv_uv_class_side_state(cls, s) == 2) drv_uv_class_set_side_state(partner, s ^ 1, 2);
  }

  // The length stored before the trim is read here, ahead of the refresh, so it must be current on
  // entry.
  const double old_length = edge->xyz_length;
  drv_edge_polyline_lengths(edge);
  // An end that was extended gives a negative difference, which is clamped to 0 so that the
  // abscissas do not move outwards.
  const double delta = std::fmax(0.0, old_length - edge->xyz_length);
  // A required edge keeps its abscissas although its points have changed; the trim is only traced.
  if (!edge->required) {
    if (which == 0)
      edge->start_abscissa += delta;
    else
      edge->end_abscissa -= delta;
  } else if (trace_level(face) > 9) {
    drv_send_format(session, 0,
                    "  Warning : discretized edge with id %d (@%d) has been trimmed || (lt0 : %lf | lt1 : %lf | "
                    "extp : %d | delta : %lf) \n",
                    edge->curve_id, face->id, edge->start_abscissa, edge->end_abscissa, which, delta);
  }
  // With tau 0 the end falls exactly on its neighbour, and the doubled point is dropped. The test
  // on first and last keeps at least one point when the edge had two.
  if (edge->last > edge->first && drv_edge_point(edge, edge->first)[0] == drv_edge_point(edge, edge->first + 1)[0]) {
    ++edge->first;
    if (trace) drv_send_format(session, 0, "double extp.. %d || %d\n", edge->curve_id, 0);
  }
  if (edge->last > edge->first && drv_edge_point(edge, edge->last)[0] == drv_edge_point(edge, edge->last - 1)[0]) {
    --edge->last;
    if (trace) drv_send_format(session, 0, "double extp.. %d || %d\n", edge->curve_id, 0);
  }
  return edge;
}

int drv_face_build_contour_classes(drv_face *face) {
  if (!face) return -1;
  // Existing contours are released first, so pointers to them do not survive this call.
  drv_face_free_contour_classes(face);
  const int n = face->edge_use_count;
  if (drv_ptrarray_resize(&face->contour_classes, n + 1) != n + 1) return QUORVANE_STATUS_NOMEM;
  // The slots are cleared before any contour is created, so that a failure halfway leaves null in
  // those not yet filled.
  for (int i = 0; i <= n; ++i) face->contour_classes.items[i] = nullptr;
  face->contour_class_count = 0;
  for (int i = 0; i < n; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    auto *c = qv::alloc_array<drv_contour_class>(1);
    drv_intarray *members = c ? drv_intarray_new(5) : nullptr;
    if (!members) {
      quorvane_free(c);
      drv_face_free_contour_classes(face);
      return QUORVANE_STATUS_NOMEM;
    }
    // Use i gets contour id i + 1, which is also its slot and its first member; slot 0 stays
    // empty, as 0 means no contour. A null use still takes a slot, which keeps this numbering.
    c->id = ++face->contour_class_count;
    c->ref_count = 1;
    c->members = members;
    drv_intarray_push(members, c->id);
    face->contour_classes.items[c->id] = c;
    if (!e) continue;
    e->contour_class = c->id;
    // For each side the contour takes the strongest code among the use and its two end classes: a
    // use code of 1 with an end state of 2 gives 2. Side codes and states must therefore be set
    // before this runs.
    int codes[4];
    for (int s = 0; s < 4; ++s) codes[s] = (e->side_codes >> (2 * s)) & 3;
    for (const int index : e->end_uv_points) {
      if (index <= 0 || index >= face->uv_point_classes.count || !drv_face_uv_class(face, index)) continue;
      for (int s = 0; s < 4; ++s)
        codes[s] = std::max(codes[s], drv_uv_class_side_state(drv_face_uv_class(face, index), s));
    }
    c->seam_codes = 0;
    for (int s = 0; s < 4; ++s) c->seam_codes = static_cast<std::uint8_t>(c->seam_codes | codes[s] << (2 * s));
  }
  return 0;
}

namespace {

drv_contour_class *contour_at(const drv_face *face, int slot) {
  return slot > 0 && slot < face->contour_classes.count ? static_cast<drv_contour_class *>(face->contour_classes.items[slot])
                                                        : nullptr;
}

// Absorbs the smaller of two contours into the other; 0 or -5.
int merge_contours(drv_face *face, drv_contour_class *found, drv_contour_class *own) {
  // The contour with fewer members is absorbed, so fewer slots need redirecting; on a tie it is
  // the found one.
  drv_contour_class *source = found->ref_count <= own->ref_count ? found : own;
  drv_contour_class *target = source == found ? own : found;
  // Members are copied before any slot changes, so if memory runs out the slots still lead to the
  // two separate contours.
  for (int k = 0; k < source->members->count; ++k)
    if (drv_intarray_push(target->members, source->members->items[k]) == 0) return QUORVANE_STATUS_NOMEM;
  // Redirecting the slot of each absorbed member lets the uses keep their old contour_class:
  // looking that id up now yields the merged contour.
  for (int k = 0; k < source->members->count; ++k) face->contour_classes.items[source->members->items[k]] = target;
  target->ref_count += source->ref_count;
  // The stronger code of each side is kept. For side 1 the mask 3 << 2 clears bits 2 and 3 before
  // the maximum is put there.
  for (int s = 0; s < 4; ++s) {
    const int a = (target->seam_codes >> (2 * s)) & 3, b = (source->seam_codes >> (2 * s)) & 3;
    target->seam_codes = static_cast<std::uint8_t>((target->seam_codes & ~(3u << (2 * s))) | std::max(a, b) << (2 * s));
  }
  drv_intarray_free(source->members);
  quorvane_free(source);
  return 0;
}

bool live_use(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }
bool real_use(const drv_edge *e) { return live_use(e) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT); }

drv_uv_point_class *end_class(const drv_face *face, const drv_edge *e, int end) {
  const int i = e->end_uv_points[end];
  return i > 0 && i < face->uv_point_classes.count ? drv_face_uv_class(face, i) : nullptr;
}

// Live bounding uses of the class that are not isolated points, and the
// contour of the first live one that is not an isolated point.
int bounding_uses(const drv_face *face, const drv_uv_point_class *c, int *contour) {
  int n = 0;
  if (contour) *contour = 0;
  if (!c || !c->curve_ids) return 0;
  for (int k = 0; k < c->curve_ids->count; ++k) {
    const drv_edge *e = drv_curve_edge(face->cad, c->curve_ids->items[k]);
    // Uses of other faces are skipped; the contour looked up below belongs to this face.
    if (!real_use(e) || e->face != face) continue;
    if (contour && *contour == 0) {
      const drv_contour_class *cc = contour_at(face, e->contour_class);
      *contour = cc ? cc->id : 0;
    }
    // The contour may come from a use that is not bounding; only the count is limited to bounding
    // ones. The closing analysis reads a count of 1 as an open end.
    if (e->flags2 & DRV_EDGE_BOUNDING) ++n;
  }
  return n;
}

// The four two-bit states occupy bits 1 to 8, so the lowest bit is shifted out before the test.
bool any_side(const drv_uv_point_class *c) { return c && ((c->side_states >> 1) & 0xff) != 0; }

}  // namespace

int drv_face_build_contours(drv_face *face) {
  if (!face) return -1;
  if (const int status = drv_face_build_contour_classes(face); status != 0) return status;
  // Maps a uv class representative to the contour id of the first use ending there, with room for
  // two ends per use.
  drv_intmap *map = drv_intmap_new(std::max(1, face->edge_use_count), std::max(1, 2 * face->edge_use_count));
  if (!map) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  for (int i = 0; i < face->edge_use_count && status == 0; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    // Isolated points are kept in, so they join the contour of the uses that meet them.
    if (!live_use(e)) continue;
    for (int end = 0; end < 2 && status == 0; ++end) {
      const drv_uv_point_class *c = end_class(face, e, end);
      if (!c) continue;
      int slot = 0;
      if (drv_intmap_find(map, c->rep_index, &slot) == 0) {
        if (drv_intmap_set(map, c->rep_index, e->contour_class) == 0) status = QUORVANE_STATUS_NOMEM;
        continue;
      }
      // The id in the map may be that of a contour absorbed since; the redirected slot still leads
      // to the live one. If both sides already share a contour, as at the end that closes a loop,
      // nothing is merged.
      drv_contour_class *found = contour_at(face, slot), *own = contour_at(face, e->contour_class);
      if (found && own && found != own) status = merge_contours(face, found, own);
    }
  }
  drv_intmap_free(map);
  return status;
}

namespace {

// Side states (umin, umax, vmin, vmax) of one end from its point.
void mark_point_sides(drv_uv_point_class *c, const double *p, const double *range, double eu, double ev) {
  const double e[2] = {eu, ev};
  for (int d = 0; d < 2; ++d) {
    // The low side is tested first, so a point within tolerance of both counts as low. The
    // comparison is strict: a range of zero width gives zero tolerance and marks nothing.
    const double x = p[1 + d];
    int side = -1;
    if (std::fabs(x - range[2 * d]) < e[d])
      side = 2 * d;
    else if (std::fabs(x - range[2 * d + 1]) < e[d])
      side = 2 * d + 1;
    // Only a state of 0 is raised to 1, so a 2 is not weakened.
    if (side >= 0 && drv_uv_class_side_state(c, side) == 0) drv_uv_class_set_side_state(c, side, 1);
  }
}

std::uint8_t use_side_codes(const drv_edge *e, const double *range, double eu, double ev) {
  double lo[2], hi[2];
  for (int d = 0; d < 2; ++d) {
    // The extent covers all points of the use, not just its ends, so a bulge that touches a side
    // is seen.
    lo[d] = hi[d] = drv_edge_point(e, e->first)[1 + d];
    for (int k = e->first + 1; k <= e->last; ++k) {
      lo[d] = std::min(lo[d], drv_edge_point(e, k)[1 + d]);
      hi[d] = std::max(hi[d], drv_edge_point(e, k)[1 + d]);
    }
  }
  const double eps[2] = {eu, ev};
  unsigned codes = 0;
  for (int d = 0; d < 2; ++d) {
    const double mn = range[2 * d], mx = range[2 * d + 1];
    // A side gets 2 when the whole use lies along it and 1 when the use only reaches it. With both
    // ranges 0 to 100 and tolerances of 0.5, a use with u from 0.1 to 0.3 and v from 0 to 100 gets
    // umin 2, vmin 1, vmax 1: 2 + 16 + 64 = 82.
    const bool lo_min = std::fabs(lo[d] - mn) < eps[d], hi_min = std::fabs(hi[d] - mn) < eps[d];
    const bool hi_max = std::fabs(hi[d] - mx) < eps[d], lo_max = std::fabs(lo[d] - mx) < eps[d];
    const unsigned cmin = lo_min ? (hi_min ? 2 : 1) : 0, cmax = hi_max ? (lo_max ? 2 : 1) : 0;
    codes |= cmin << (4 * d) | cmax << (4 * d + 2);
  }
  return static_cast<std::uint8_t>(codes);
}

void clear_value_one(drv_uv_point_class *c, unsigned sides_mask) {
  // States of 2 survive, so marks from trimming are not lost when the contacts are computed again.
  for (int s = 0; s < 4; ++s)
    if ((sides_mask & (1u << s)) && drv_uv_class_side_state(c, s) == 1) drv_uv_class_set_side_state(c, s, 0);
}

}  // namespace

int drv_face_closing_analysis(drv_face *face, int filter, int *close_u, int *close_v) {
  if (!face || !face->cad_face) return -1;
  drv_session *session = session_of(face);
  const int level = trace_level(face);
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
  double ur[2] = {0, 0}, vr[2] = {0, 0};
  const bool has_range = quorvane_cad_face_get_surface_parametric_range(face->cad_face, ur, vr) == 0;
  // A direction can be closed when its parametric range is finite at both ends or the surface is
  // periodic in it.
  const bool cu = (has_range && std::isfinite(ur[0]) && std::isfinite(ur[1])) || periodic[0];
  const bool cv = (has_range && std::isfinite(vr[0]) && std::isfinite(vr[1])) || periodic[1];
  int U = 0, V = 0;
  const double *range = face->surface_range;
  // Removed uses bound nothing: a face whose uses are all gone has none.
  bool any_use = false;
  for (int i = 0; i < face->edge_use_count && !any_use; ++i) any_use = live_use(drv_face_edge(face, i));
  // A face with no live use, closable both ways, is bounded by its whole domain, so it starts
  // closed in both.
  if (!any_use && cu && cv) U = V = 2;
  const double eu = 0.005 * (range[1] - range[0]), ev = 0.005 * (range[3] - range[2]);
  // Clearing needs a pass of its own: classes are shared between uses, and clearing while marking
  // would erase what an earlier use had just set.
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e) continue;
    e->side_codes = 0;
    if (!live_use(e)) continue;
    for (int end = 0; end < 2; ++end)
      if (drv_uv_point_class *c = end_class(face, e, end)) clear_value_one(c, 0xf);
  }
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!live_use(e)) continue;
    for (int end = 0; end < 2; ++end)
      if (drv_uv_point_class *c = end_class(face, e, end))
        mark_point_sides(c, drv_edge_point(e, end == 0 ? e->first : e->last), range, eu, ev);
    e->side_codes = use_side_codes(e, range, eu, ev);
  }
  static const char *const kFilter[4] = {" cmc filtering @%i on umin (%i)\n", " cmc filtering @%i on umax (%i)\n",
                                         " cmc filtering @%i on vmin (%i)\n", " cmc filtering @%i on vmax (%i)\n"};
  // Filtering compares points of one contour, and the contours copy the side codes, so it comes
  // after the marking above.
  if (filter) {
    // Without contours the filtering would read classes that are gone.
    if (const int status = drv_face_build_contours(face); status != 0) return status;
    // Looks for open ends, classes with one bounding use, that touch a side. Other points of the
    // same contour with two or more bounding uses then lose their contact of 1 on that side, so
    // that the open end alone stands for it; states of 2 are kept.
    for (int t = 1; t <= face->uv_point_count && t < face->uv_point_classes.count; ++t) {
      const drv_uv_point_class *tc = drv_face_uv_class(face, t);
      if (!tc || tc->rep_index != t || !any_side(tc)) continue;
      int k = 0;
      if (bounding_uses(face, tc, &k) != 1) continue;
      for (int s = 1; s <= face->uv_point_count && s < face->uv_point_classes.count; ++s) {
        drv_uv_point_class *sc = drv_face_uv_class(face, s);
        if (!sc || sc == tc || sc->rep_index != s || !any_side(sc)) continue;
        int ks = 0;
        if (bounding_uses(face, sc, &ks) <= 1 || ks != k) continue;
        for (int side = 0; side < 4; ++side) {
          if (drv_uv_class_side_state(tc, side) == 0 || drv_uv_class_side_state(sc, side) != 1) continue;
          drv_uv_class_set_side_state(sc, side, 0);
          if (level > 99) drv_send_format(session, 0, kFilter[side], face->id, k);
        }
      }
    }
    // A use keeps a side code only if both its end classes still have a state there. An end
    // without a class clears all four.
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      if (!live_use(e)) continue;
      for (int end = 0; end < 2; ++end) {
        const drv_uv_point_class *c = end_class(face, e, end);
        for (int side = 0; side < 4; ++side)
          if (!c || drv_uv_class_side_state(c, side) == 0)
            e->side_codes = static_cast<std::uint8_t>(e->side_codes & ~(3u << (2 * side)));
      }
    }
  }
  // Without both outputs the call serves only to mark and filter the sides.
  if (!close_u || !close_v) return 0;

  int ua = 0, ub = 0, va = 0, vb = 0, mu0 = 0, mu1 = 0, mv0 = 0, mv1 = 0;
  // The counts of open ends are taken against the face's own uv box, not the period window used
  // for the marks, again with a tolerance of 0.5 percent.
  const double du = 0.005 * (face->uv_max[0] - face->uv_min[0]), dv = 0.005 * (face->uv_max[1] - face->uv_min[1]);
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live_use(e)) continue;
    for (int end = 0; end < 2; ++end) {
      const drv_uv_point_class *c = end_class(face, e, end);
      if (!c || bounding_uses(face, c, nullptr) != 1) continue;
      const double *p = drv_edge_point(e, end == 0 ? e->first : e->last);
      // Position decides first; a state of 2 counts only for an end near neither side of the box.
      // An end adds at most one to the v counts and one to the u counts, so a corner counts in
      // both.
      if (std::fabs(p[2] - face->uv_min[1]) < dv)
        ++va;
      else if (std::fabs(p[2] - face->uv_max[1]) < dv)
        ++vb;
      else if (drv_uv_class_side_state(c, DRV_SIDE_VMIN) == 2)
        ++va;
      else if (drv_uv_class_side_state(c, DRV_SIDE_VMAX) == 2)
        ++vb;
      if (std::fabs(p[1] - face->uv_min[0]) < du)
        ++ua;
      else if (std::fabs(p[1] - face->uv_max[0]) < du)
        ++ub;
      else if (drv_uv_class_side_state(c, DRV_SIDE_UMIN) == 2)
        ++ua;
      else if (drv_uv_class_side_state(c, DRV_SIDE_UMAX) == 2)
        ++ub;
      // These counts take any nonzero state, so one end can add to both sides of a direction.
      mu0 += drv_uv_class_side_state(c, DRV_SIDE_UMIN) != 0;
      mu1 += drv_uv_class_side_state(c, DRV_SIDE_UMAX) != 0;
      mv0 += drv_uv_class_side_state(c, DRV_SIDE_VMIN) != 0;
      mv1 += drv_uv_class_side_state(c, DRV_SIDE_VMAX) != 0;
    }
  }
  if (level > 69) {
    drv_send_format(session, 0, "cnt @%i : %i-%i | %i-%i (%i/%i) \n", face->id, ua, ub, va, vb, cu ? 1 : 0, cv ? 1 : 0);
    drv_send_format(session, 0, "cntb @%i: %i-%i | %i-%i (%i/%i) \n", face->id, mu0, mu1, mv0, mv1, cu ? 1 : 0,
                    cv ? 1 : 0);
  }
  // With all edges oriented, marked open ends propose the closing and the face orientation
  // confirms or cancels it. g stays 0 when the u sides give no closing.
  if (face->flags & DRV_FACE_ALL_EDGES_ORIENTED) {
    int g = 0;
    if (mu0 == 0 && mu1 == 0) {
      U = V = 0;
    } else if (cu && cv) {
      U = V = g = 2;
    } else if (cu) {
      U = 1;
      g = 1;
    }
    bool check_u = true, check_v = true, decided = false;
    // Contacts on the v sides close both directions if u can close too, otherwise v alone.
    if ((mv0 || mv1) && cv) {
      if (cu) {
        U = V = 2;
      } else {
        V = 1;
        check_u = U != 0;
      }
    } else if (g == 0) {
      // No open end gives a usable side, so the orientation decides: 0 closes both directions if
      // both can close; anything else closes none and skips the checks below.
      const int orientation = drv_face_orientation(face);
      if (orientation == 0 && cu && cv) {
        U = V = 2;
      } else {
        if (orientation == 0 && level > 4)
          drv_send_format(session, 0, "WARNING : Contradiction between curves orientation and domain definition @%i \n",
                          face->id);
        U = V = 0;
        decided = true;
      }
    }
    if (!decided) {
      // With an orientation of 1 the closing is withdrawn in a direction that is neither periodic
      // nor flagged as having degenerate sides.
      if (check_u && U && !periodic[0] && !(face->flags & DRV_FACE_DEGENERATE_U_SIDES) &&
          drv_face_orientation(face) == 1) {
        U = 0;
        if (level > 69) drv_send_format(session, 0, "Not closing u @%i \n", face->id);
      }
      if (check_v && V && !periodic[1] && !(face->flags & DRV_FACE_DEGENERATE_V_SIDES) &&
          drv_face_orientation(face) == 1) {
        V = 0;
        if (level > 69) drv_send_format(session, 0, "Not closing v @%i \n", face->id);
      }
    }
  } else {
    // Without full orientation the counts decide: a direction closes when both its sides have more
    // than one open end.
    if (ua > 1 && ub > 1) U = 1;
    if (va > 1 && vb > 1) V = 1;
    bool both;
    // An unbalanced count, such as ua = 2 and ub = 0 with v not closing, cannot be met by closing
    // one direction, so both are proposed. The same goes for a single open end on each of two
    // opposite sides while the other direction is not closing.
    if ((V == 0 && ((ua > 1) != (ub > 1))) || (U == 0 && ((va > 1) != (vb > 1))) || (U == 0 && va == 1 && vb == 1)) {
      U = V = 2;
      both = true;
    } else if (V != 0) {
      both = U > 0;
    } else if (ua == 1 && ub == 1) {
      U = V = 2;
      both = true;
    } else {
      both = false;
    }
    // Contours are rebuilt here because filtering may have changed the side codes since they were
    // last copied.
    if (const int status = drv_face_build_contours(face); status != 0) return status;
    drv_face_check_edge_orientations(face);
    if (both) {
      for (int i = 0; i < face->edge_use_count; ++i) {
        const drv_edge *e = drv_face_edge(face, i);
        const drv_contour_class *cc = live_use(e) ? contour_at(face, e->contour_class) : nullptr;
        if (!cc) continue;
        const int c0 = cc->seam_codes & 3, c1 = (cc->seam_codes >> 2) & 3, c2 = (cc->seam_codes >> 4) & 3,
                  c3 = (cc->seam_codes >> 6) & 3;
        if (level > 99) drv_send_format(session, 0, "cc %i : %i %i %i %i \n", cc->id, c0, c2, c1, c3);
        // A contour that reaches both vmin and vmax cancels the closing in u unless u is periodic;
        // the next test does the same for v. Codes 0, 0, 1, 1 thus leave V alone and set U to 0.
        if (c2 && c3 && !periodic[0]) {
          U = 0;
          if (level > 99) drv_send_message(session, 0, "not closing u \n");
        }
        if (c0 && c1 && !periodic[1]) {
          V = 0;
          if (level > 99) drv_send_message(session, 0, "not closing v \n");
        }
      }
      // When both were cancelled, a single periodic direction is closed. Otherwise the one with
      // more open ends on a side wins: ua = 2, ub = 0, va = vb = 1 gives mu = 2, mv = 1 and closes
      // u. A tie closes both.
      if (U == 0 && V == 0) {
        const char *text;
        if (periodic[0] && !periodic[1]) {
          U = 1;
          text = "closing u \n";
        } else if (periodic[1] && !periodic[0]) {
          V = 1;
          text = "closing v \n";
        } else {
          const int mu = std::max(ua, ub), mv = std::max(va, vb);
          U = mv <= mu ? 1 : 0;
          V = mu <= mv ? 1 : 0;
          text = mv < mu ? "closing u \n" : mu < mv ? "closing v \n" : "closing uv \n";
        }
        if (level > 99) drv_send_message(session, 0, text);
      }
    }
  }
  *close_u = U;
  *close_v = V;
  return 0;
}
