// The period window of a face's uv domain: rewindowing edge uses into one
// period, cutting and trimming their ends at the window's boundary, and the
// contour classes carrying the seam codes.

#include <algorithm>
#include <climits>
#include <cmath>

#include "drv_curves.h"
#include "drv_session.h"
#include "drv_uv_domain.h"
#include "qv_memory.h"

namespace {

// Brings a face's edge uses into one period of its surface and settles their ends on the border of
// that window. drv_edge_rewindow shifts the points by whole periods and records the window in
// surface_range; drv_trim_discretized_edge reads that range to move an end onto the border and
// marks the side in the end's uv class; drv_face_build_contour_classes gathers these marks into
// seam codes. The window must therefore be set before trimming, and the trimming done before the
// contour classes are built.
int trace_level(const drv_face *face) {
  return face->cad && face->cad->session ? face->cad->session->tolerances.trace_level : 0;
}
drv_session *session_of(const drv_face *face) { return face->cad ? face->cad->session : nullptr; }

int clamp_int(double k) {
  // The negated tests also send NaN to INT_MIN; converting NaN or an out-of-range double to int
  // would be undefined.
  if (!(k > INT_MIN)) return INT_MIN;
  if (!(k < INT_MAX)) return INT_MAX;
  return static_cast<int>(k);
}

// Periods k to add to x for ref <= x + k p <= ref + p (k = 0 when x is
// already there, the window being closed at both ends).
double periods_into(double x, double ref, double p) {
  // For ref 0 and p 1, x = -0.3 gives k = 1 and lands on 0.7, while x = 2.3 gives k = -2 and lands
  // on 0.3.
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

void lerp(double *e, const double *n, double tau) {
  // Moves e along its line to n in all six coordinates: tau 1 leaves it in place, 0 puts it on n,
  // and more than 1 pushes it further out.
  for (int c = 0; c < 6; ++c) e[c] = n[c] + tau * (e[c] - n[c]);
}

// e moves by whole periods to its image nearest n, when strictly closer.
void nearest_image(double *e, double n, double p) {
  if (!(p > 0) || !std::isfinite(*e) || !std::isfinite(n)) return;
  const double k = std::nearbyint((n - *e) / p);
  if (k != 0 && std::fabs(*e + k * p - n) < std::fabs(*e - n)) *e += k * p;
}

}  // namespace

// Shifts every point on its own, so neighbours on a curve that crosses the border can end up a
// period apart. The shift arrays are optional and receive the period counts of the first and last
// points. Returns 0 in every case, also when nothing could be done.
int drv_edge_rewindow(drv_edge *edge, const double *reference, int *u_shifts, int *v_shifts) {
  if (!edge || !edge->face || !edge->face->cad_face || !reference) return 0;
  drv_face *face = edge->face;
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  if (quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0],
                                                &period[1]) != 0)
    return 0;
  int *shifts[2] = {u_shifts, v_shifts};
  static const char *const kInconsistent[2] = {" period inconsistency on u @%i : %i %e \n",
                                               " period inconsistency on v @%i : %i %e \n"};
  for (int d = 0; d < 2; ++d) {
    if (!periodic[d]) continue;
    // Reset before the period is checked, so a direction that is left alone reports no shift.
    if (shifts[d]) shifts[d][0] = shifts[d][1] = 0;
    const double p = period[d], ref = reference[d];
    if (!(p > 0) || !std::isfinite(p) || !std::isfinite(ref)) {
      // No window to bring the points into: leave this direction.
      drv_send_format(session_of(face), -1, kInconsistent[d], face->id, periodic[d], p);
      continue;
    }
    for (int j = edge->first; j <= edge->last; ++j) {
      double *x = drv_edge_point(edge, j) + 1 + d;
      if (!std::isfinite(*x)) continue;
      const double k = periods_into(*x, ref, p);
      *x += k * p;
      if (shifts[d] && j == edge->first) shifts[d][0] = clamp_int(k);
      if (shifts[d] && j == edge->last) shifts[d][1] = clamp_int(k);
    }
    // Stored once the points are shifted; trimming takes its borders from here.
    face->surface_range[2 * d] = ref;
    face->surface_range[2 * d + 1] = ref + p;
  }
  drv_edge_polyline_lengths(edge);
  return 0;
}

// Shortens the use to start or stop inside the segment from index to index + 1. Only first or last
// moves, and points beyond the new end stay in the array. Returns -1 and changes nothing when the
// segment is not within first..last.
int drv_edge_cut_at(drv_edge *edge, int which, int index, double x) {
  if (!edge || (which != 0 && which != 1) || index < edge->first || index >= edge->last) return -1;
  double *a = drv_edge_point(edge, index), *b = drv_edge_point(edge, index + 1);
  if (which == 0) {
    edge->first = index;
    // The cap keeps the new first point from falling on the next one, so the end segment keeps
    // some length. With x = 0 the point stays exactly where it is.
    x = std::fmin(x, 0.9999);
    for (int c = 0; c < 6; ++c) a[c] += x * (b[c] - a[c]);
  } else {
    edge->last = index + 1;
    // The lower bound does the same for a last end: with x = 0 it stops at 1e-4 of the segment,
    // just past point index.
    x = std::fmax(x, 1e-4);
    for (int c = 0; c < 6; ++c) b[c] = a[c] + x * (b[c] - a[c]);
  }
  drv_edge_polyline_lengths(edge);
  return 0;
}

// Moves one end of the use onto the window's border and marks the side it lies on. The directions
// give the sense of crossing in u and v, 0 meaning no crossing. Returns null for unusable input,
// which includes a use with fewer than two points, and otherwise the same edge.
drv_edge *drv_trim_discretized_edge(drv_edge *edge, int which, int u_direction, int v_direction, int partner_class,
                                    int force) {
  if (!edge || !edge->face || edge->last <= edge->first || (which != 0 && which != 1)) return nullptr;
  drv_face *face = edge->face;
  const bool trace = trace_level(face) > 99;
  drv_session *session = session_of(face);
  if (trace) drv_send_format(session, 0, "trim : %i %i %i \n", which, u_direction, v_direction);
  double *e = drv_edge_point(edge, which == 0 ? edge->first : edge->last);
  const double *n = drv_edge_point(edge, which == 0 ? edge->first + 1 : edge->last - 1);
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  if (face->cad_face)
    quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
  // Undoes the jump that rewindowing can leave in the end segment. With period 1, n at u = 0.95
  // and e at 0.05, e becomes 1.05, so the segment is 0.1 long and crosses the border instead of
  // spanning the window.
  for (int d = 0; d < 2; ++d)
    if (periodic[d]) nearest_image(e + 1 + d, n[1 + d], period[d]);

  const int direction[2] = {u_direction, v_direction};
  static const char *const kWrong[2] = {"erdvc u (%e,%e) (%e, %e) \n", "erdvc v (%e,%e) (%e, %e) \n"};
  static const char *const kTau[2] = {"tu (%i) = %e \n", "tv (%i) = %e \n"};
  for (int d = 0; d < 2; ++d) {
    const int c = 1 + d, o = 2 - d;
    if (direction[d] == 0) continue;
    // Unless forced, the cut is skipped when the segment runs mostly the other way: a change of
    // 0.1 in u and 0.5 in v fails for u, since 0.5 is not below 0.4.
    if (!force && !(std::fabs(e[o] - n[o]) < 4 * std::fabs(e[c] - n[c]))) continue;
    // Crossing towards the low side of the window at this end?
    const bool low = (which == 1) == (direction[d] < 0);
    // A negative tau means no cut. With n at 0.95, e at 1.05 and the upper border at 1, tau is 0.5
    // and e lands on the border. In space the point moves along the straight segment.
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
      if (direction[d] == 0) continue;
      const bool high = (direction[d] > 0) == (which == 1);
      drv_uv_class_set_side_state(cls, 2 * d + (high ? 1 : 0), 2);
    }
    // The partner lies on the facing border, so it gets the opposite side: s ^ 1 swaps umin with
    // umax and vmin with vmax.
    drv_uv_point_class *partner = partner_class > 0 && partner_class < face->uv_point_classes.count
                                      ? drv_face_uv_class(face, partner_class)
                                      : nullptr;
    if (partner)
      for (int s = 0; s < 4; ++s)
        if (drv_uv_class_side_state(cls, s) == 2) drv_uv_class_set_side_state(partner, s ^ 1, 2);
  }

  const double old_length = edge->xyz_length;
  drv_edge_polyline_lengths(edge);
  // Clamped at 0, so an end that was moved outwards leaves the abscissas alone. Uses marked
  // required keep theirs as well and only produce a warning.
  const double delta = std::fmax(0.0, old_length - edge->xyz_length);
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
  // A tau of 0 puts the end exactly on its neighbour, t included, and the doubled point is dropped
  // here. Each test checks again that two points remain.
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

// Gives each edge use a contour class of its own, numbered from 1; slot 0 stays null. Earlier
// classes are released first. Returns -5 when memory runs out, with the classes built so far
// freed.
int drv_face_build_contour_classes(drv_face *face) {
  if (!face) return -1;
  drv_face_free_contour_classes(face);
  const int n = face->edge_use_count;
  if (drv_ptrarray_resize(&face->contour_classes, n + 1) != n + 1) return -5;
  // Slots are cleared before any is filled, so freeing after a failure halfway finds only null or
  // complete entries.
  for (int i = 0; i <= n; ++i) face->contour_classes.items[i] = nullptr;
  face->contour_class_count = 0;
  for (int i = 0; i < n; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    auto *c = qv::alloc_array<drv_contour_class>(1);
    drv_intarray *members = c ? drv_intarray_new(5) : nullptr;
    if (!members) {
      quorvane_free(c);
      drv_face_free_contour_classes(face);
      return -5;
    }
    c->id = ++face->contour_class_count;
    c->ref_count = 1;
    c->members = members;
    drv_intarray_push(members, c->id);
    face->contour_classes.items[c->id] = c;
    if (!e) continue;
    e->contour_class = c->id;
    int codes[4];
    // Two bits per side, of which the strongest mark among the use and its two end classes wins.
    // If the use has 1 on umin and an end has 2, the code is 2; with 1 on vmax as well, seam_codes
    // is 2 + 64 = 66.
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

void drv_face_free_contour_classes(drv_face *face) {
  if (!face || !face->contour_classes.items) return;
  const int n = std::min(face->contour_class_count, face->contour_classes.count - 1);
  for (int i = 1; i <= n; ++i) {
    auto *c = static_cast<drv_contour_class *>(face->contour_classes.items[i]);
    // A class shared by several slots is freed only when its last reference goes.
    if (!c || --c->ref_count > 0) continue;
    drv_intarray_free(c->members);
    quorvane_free(c);
  }
  quorvane_free(face->contour_classes.items);
  face->contour_classes.items = nullptr;
  face->contour_classes.count = 0;
  face->contour_class_count = 0;
}
