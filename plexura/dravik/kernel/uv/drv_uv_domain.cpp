/*
 * Works on a face's edge uses, whose points hold u and v in slots 1 and 2 and xyz in slots 3 to 5,
 * over an inclusive first to last range. One group of functions drops end points that jump across
 * the uv box and finds period jumps; another measures a face without boundary and sets its surface
 * range. drv_face_check_edge_orientations has to run before the orientation and trimming
 * functions, which return early unless its flag is set. Likewise drv_face_correct_surface_range
 * writes the four bounds that the trims later pull back to the uv box. Both orientation and
 * trimming depend on the sense in which the boundary runs, read from the point order and the CAD
 * edge's orientation.
 */
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "common/numerics/vec.h"

namespace {

// Reads the face without a null check, so callers test it first. A face without a CAD model or
// session gets level 0, which turns off the traces here.
int trace_level(const drv_face *face) {
  return face->cad && face->cad->session ? face->cad->session->tolerances.trace_level : 0;
}
drv_session *session_of(const drv_face *face) { return face->cad ? face->cad->session : nullptr; }

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }

// The first support keeps its own copy of the use's point range, so this must follow each change
// of first or last. Other supports are not touched.
void sync_first_support(drv_edge *e) {
  if (e->support_count > 0) {
    e->supports[0].first = e->first;
    e->supports[0].last = e->last;
  }
}

// Fixes the end's uv point on the side p1 lies nearer to.
void fix_side(drv_face *face, int uv_index, int direction, double value) {
  if (uv_index <= 0 || uv_index >= face->uv_point_classes.count) return;
  drv_uv_point_class *c = drv_face_uv_class(face, uv_index);
  if (!c) return;
  const double lo = face->uv_min[direction], hi = face->uv_max[direction];
  const int side = std::fabs(value - lo) > std::fabs(value - hi) ? 1 : 0;
  drv_uv_class_set_side_state(c, 2 * direction + side, 2);
}

// Bounding uses that are neither removed nor isolated points.
bool counted(const drv_edge *e) {
  return live(e) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT) && (e->flags2 & DRV_EDGE_BOUNDING);
}

// Without a CAD edge, or when the query fails, the use counts as forward (1). An orientation of 0
// is passed on; callers that compare with -1 then treat it as forward too.
int edge_orientation(const drv_edge *e) {
  int o = 1;
  if (e->cad_edge && quorvane_cad_edge_get_orientation(e->cad_edge, &o) != 0) o = 1;
  return o;
}

void send_empty(const drv_face *face) {
  if (trace_level(face) >= 10)
    drv_send_format(session_of(face), 0, "Empty face %i -> orientation supposed reversed \n", face->id);
}
void send_undetermined(const drv_face *face) {
  if (trace_level(face) >= 10) drv_send_format(session_of(face), 0, "Cannot determine face %i orientation !\n", face->id);
}

// Shared by iemax and iemaxo; tie < 0 selects the plain rule.
int extreme_edge(drv_face *face, int p, const double *d, int *curve_id, double tie, double preferred,
                 bool *chosen, const char *text) {
  if (curve_id) *curve_id = 0;
  *chosen = false;
  if (!face || !face->cad || !d || p <= 0 || p >= face->uv_point_classes.count) return 0;
  const drv_uv_point_class *k = drv_face_uv_class(face, p);
  if (!k || !k->curve_ids) return 0;
  const bool trace = trace_level(face) >= 100;
  const double dn = std::hypot(d[0], d[1]);
  double best = std::numeric_limits<double>::infinity();
  int result = 0, id = 0;
  const drv_edge *last_seen = nullptr;
  bool last_at_end = false;
  for (int i = 0; i < k->curve_ids->count; ++i) {
    const int cid = k->curve_ids->items[i];
    const drv_edge *e = cid > 0 && cid < face->cad->curve_slots.count ? drv_curve_edge(face->cad, cid) : nullptr;
    // A class can list curves whose use is gone or belongs to another face; they must not take
    // part in this face's decision.
    if (!counted(e) || e->face != face) continue;
    const int s0 = e->end_uv_points[0];
    // The use is taken to touch p with its last point unless its start has the very same class. A
    // use with both ends in p is therefore read from its start.
    const bool at_end = s0 <= 0 || s0 >= face->uv_point_classes.count || drv_face_uv_class(face, s0) != k;
    last_seen = e;
    last_at_end = at_end;
    const double *q = drv_edge_point(e, at_end ? e->last : e->first);
    const double *r = drv_edge_point(e, at_end ? e->first : e->last);
    const double chord[2] = {r[1] - q[1], r[2] - q[2]};
    const double norm = dn * std::hypot(chord[0], chord[1]);
    // Written as a negation so that a NaN is skipped along with a zero chord or a zero direction;
    // dividing by such a norm would spoil the comparison.
    if (!(norm > 0)) {
      if (trace) drv_send_message(session_of(face), 0, " Warning : computing iemax on a null uv sized curve \n");
      continue;
    }
    const double c = (chord[0] * d[0] + chord[1] * d[1]) / norm;
    const bool backwards = edge_orientation(e) == -1;
    // Arriving by the point order means arriving along the boundary, unless the CAD edge runs
    // backwards, which swaps the two. A use whose last point is at p gives +1 when forward and -1
    // when backwards.
    const int sense = at_end != backwards ? 1 : -1;
    bool take;
    if (tie < 0)
      take = c < best;
    else
      take = c < best - tie || (std::fabs(c - best) < tie && sense * preferred >= 0);
    if (take) {
      best = c;
      id = e->curve_id;
      result = sense;
      *chosen = true;
    }
  }
  if (trace && k->curve_ids->count > 0) {
    int rs = 0, re = 0, is = 0, ie = 0;
    if (last_seen) {
      is = last_seen->end_uv_points[0];
      ie = last_seen->end_uv_points[1];
      if (is > 0 && is < face->uv_point_classes.count) rs = drv_face_uv_class(face, is)->rep_index;
      if (ie > 0 && ie < face->uv_point_classes.count) re = drv_face_uv_class(face, ie)->rep_index;
    }
    drv_send_format(session_of(face), 0, text, k->rep_index, rs, re, is, ie, last_at_end ? 1 : 0,
                    k->curve_ids->count, result, best);
  }
  if (curve_id) *curve_id = id;
  return result;
}

}  // namespace

// Looks for neighbouring points that nearly coincide in space yet lie more than 95% of the box
// apart in u or v. Only jumps at the current ends can be dropped; one in the middle is left in
// place and at most traced.
int drv_face_remove_hidden_periodicity_artifacts(drv_face *face) {
  if (!face) return 0;
  // This is the square of 1e-4 times the diagonal, to match the squared distance it is compared
  // with.
  const double e = 1e-4 * face->xyz_diagonal * 1e-4 * face->xyz_diagonal;
  const double du = face->uv_max[0] - face->uv_min[0], dv = face->uv_max[1] - face->uv_min[1];
  const bool trace = trace_level(face) > 19;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *edge = drv_face_edge(face, i);
    if (!live(edge)) continue;
    for (int j = edge->first; j < edge->last; ++j) {
      const double *a = drv_edge_point(edge, j), *b = drv_edge_point(edge, j + 1);
      const double l2 = qv::dist2_3(a + 3, b + 3);
      if (l2 > e) continue;
      const double ju = std::fabs(a[1] - b[1]), jv = std::fabs(a[2] - b[2]);
      // A box without extent in a direction cannot show a jump there; without the du > 0 test, any
      // tiny difference would pass for one.
      const bool in_u = du > 0 && ju > 0.95 * du, in_v = dv > 0 && jv > 0.95 * dv;
      if (!in_u && !in_v) continue;
      if (trace) {
        if (in_u)
          drv_send_format(session_of(face), 0, " hidden uperiodicity artifact @%i : %e %e : %e %e \n", face->id, ju,
                          du, l2, e);
        else
          drv_send_format(session_of(face), 0, " hidden vperiodicity artifact @%i : %e %e : %e %e \n", face->id, jv,
                          dv, l2, e);
      }
      if (j == edge->first) {
        // The loop goes on at j + 1, which is now the first point, so several jumps in a row at
        // the start are dropped one after the other.
        edge->first = j + 1;
      } else if (j + 1 == edge->last) {
        edge->last = j;
      } else if (trace) {
        drv_send_format(session_of(face), 0, " unhandled hhidden periodicity artifact @%i\n", face->id);
      }
      sync_first_support(edge);
    }
  }
  return 0;
}

// Only directions for which the CAD surface declares no usable period are examined, and only when
// the surface reports some periodicity at all. The dropped end's xyz survives on its neighbour,
// and the face flag records the direction found.
int drv_face_mark_hidden_periodicity_on_extremities(drv_face *face) {
  if (!face || !face->cad_face) return -1;
  int has = 0;
  if (const int status = quorvane_cad_face_has_surface_periodicity(face->cad_face, &has); status != 0) return status;
  if (!has) return 0;
  int up = 0, vp = 0;
  double upr = 0, vpr = 0;
  if (const int status = quorvane_cad_face_get_surface_periodicity(face->cad_face, &up, &vp, &upr, &vpr);
      status != 0)
    return status;
  // A direction declared periodic with a period of 0 counts as undeclared, so it is still searched
  // for hidden jumps.
  const bool u_open = !up || upr == 0, v_open = !vp || vpr == 0;
  if (!u_open && !v_open) return 0;
  const double b = 0.001 * face->xyz_diagonal * 0.001 * face->xyz_diagonal;
  const double extent[2] = {face->uv_max[0] - face->uv_min[0], face->uv_max[1] - face->uv_min[1]};
  const bool open[2] = {u_open, v_open};
  const bool trace = trace_level(face) > 19;
  static const char *const kText[2] = {"hidden uperiodicity on extremity @%i\n",
                                       "hidden vperiodicity on extremity @%i\n"};
  static constexpr std::uint32_t kFlag[2] = {DRV_FACE_HIDDEN_U_PERIODICITY, DRV_FACE_HIDDEN_V_PERIODICITY};
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *edge = drv_face_edge(face, i);
    // At least three points are needed, so that dropping one at each end still leaves a point.
    if (!live(edge) || edge->last - edge->first <= 1) continue;
    for (int end = 0; end < 2; ++end) {
      double *p0 = drv_edge_point(edge, end == 0 ? edge->first : edge->last);
      double *p1 = drv_edge_point(edge, end == 0 ? edge->first + 1 : edge->last - 1);
      bool hit = false;
      for (int d = 0; d < 2; ++d) {
        if (!open[d] || std::fabs(p0[1 + d] - p1[1 + d]) <= 0.95 * extent[d] || qv::dist2_3(p1 + 3, p0 + 3) >= b) continue;
        if (trace) drv_send_format(session_of(face), 0, kText[d], face->id);
        face->flags |= kFlag[d];
        // The side comes from the neighbour p1, as p1 becomes the new end. In a box of 0 to 10, an
        // end at u = 0 with its neighbour at 9.9 is fixed on the umax side.
        fix_side(face, edge->end_uv_points[end], d, p1[1 + d]);
        hit = true;
      }
      if (!hit) continue;
      // p1 replaces p0 as the end, so it takes over p0's exact position in space while keeping its
      // own uv. Otherwise the use would end slightly off its vertex.
      p1[3] = p0[3];
      p1[4] = p0[4];
      p1[5] = p0[5];
      if (end == 0)
        ++edge->first;
      else
        --edge->last;
      sync_first_support(edge);
      if (edge->last - edge->first < 1) break;
    }
  }
  return 0;
}

// Stops at the first segment that becomes shorter in u or v when its second point is moved by one
// period. The shift is the number of periods to add to that second point. Bad arguments, a failed
// query and no jump all return 0 with the outputs cleared.
int drv_edge_find_period_jump(drv_edge *edge, int *index, int *u_shift, int *v_shift) {
  if (index) *index = 0;
  if (u_shift) *u_shift = 0;
  if (v_shift) *v_shift = 0;
  if (!edge || !edge->face || !edge->face->cad_face || !index || !u_shift || !v_shift) return 0;
  int up = 0, vp = 0;
  double period[2] = {0, 0};
  if (quorvane_cad_face_get_surface_periodicity(edge->face->cad_face, &up, &vp, &period[0], &period[1]) != 0)
    return 0;
  // A period reported for a direction that is not periodic is ignored; 0 makes the loop below skip
  // that direction.
  if (!up) period[0] = 0;
  if (!vp) period[1] = 0;
  int *shift[2] = {u_shift, v_shift};
  for (int i = edge->first; i < edge->last; ++i) {
    const double *a = drv_edge_point(edge, i), *b = drv_edge_point(edge, i + 1);
    bool found = false;
    for (int d = 0; d < 2; ++d) {
      const double p = period[d];
      if (p == 0) continue;
      const double step = std::fabs(b[1 + d] - a[1 + d]);
      // With a period of 6.28, going from 6.2 to 0.1 is a step of 6.1, but 0.1 + 6.28 lies only
      // 0.18 from 6.2, so the shift is +1. Both directions are tested before returning, so one
      // segment can report a shift in u and in v.
      if (step > std::fabs(b[1 + d] + p - a[1 + d]))
        *shift[d] = 1;
      else if (step > std::fabs(b[1 + d] - p - a[1 + d]))
        *shift[d] = -1;
      else
        continue;
      *index = i;
      found = true;
    }
    if (found) return 1;
  }
  return 0;
}

// Any live use that is not an isolated point makes this return at once, leaving the diagonals as
// they are. Otherwise it evaluates the surface on a 4 by 4 grid and takes the diagonal of the box
// around the samples.
int drv_face_size_from_surface(drv_face *face) {
  if (!face || !face->cad_face) return -1;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (live(e) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT)) return 0;
  }
  double ur[2], vr[2];
  if (quorvane_cad_face_get_surface_parametric_range(face->cad_face, ur, vr) != 0) return 0;
  // An unbounded range gives no finite samples: nothing to measure.
  if (!std::isfinite(ur[0]) || !std::isfinite(ur[1]) || !std::isfinite(vr[0]) || !std::isfinite(vr[1])) return 0;
  int up = 0, vp = 0;
  double upr = 0, vpr = 0;
  quorvane_cad_face_get_surface_periodicity(face->cad_face, &up, &vp, &upr, &vpr);
  double su = (ur[1] - ur[0]) / 4, sv = (vr[1] - vr[0]) / 4;
  // A range of zero width on a periodic direction is replaced by one whole period from 0. If a
  // width stays zero, there is no area to sample and nothing is written.
  if (su == 0 && up) {
    ur[0] = 0;
    ur[1] = upr;
    su = upr / 4;
  }
  if (sv == 0 && vp) {
    vr[0] = 0;
    vr[1] = vpr;
    sv = vpr / 4;
  }
  if (su == 0 || sv == 0) return 0;
  // Written before the evaluator is fetched, so the uv diagonal is updated even when the surface
  // then cannot be evaluated.
  face->uv_diagonal = std::hypot(ur[1] - ur[0], vr[1] - vr[0]);
  quorvane_cad_surf_fn surface = nullptr;
  void *data = nullptr;
  if (const int status = quorvane_cad_face_get_surf(face->cad_face, &surface, &data); status != 0 || !surface)
    return status ? status : -1;
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::numeric_limits<double>::infinity();
    hi[k] = -lo[k];
  }
  int status = 0;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Samples sit at 0, 1/4, 1/2 and 3/4 of each width: a range of 0 to 8 gives 0, 2, 4 and 6.
      // The far end is not evaluated; on a full period it would repeat the first sample.
      const double uv[2] = {ur[0] + i * su, vr[0] + j * sv};
      double xyz[3];
      status = surface(uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr, data);
      // A failing sample is skipped. Its status matters only if no other sample succeeds, and then
      // the last one is returned.
      if (status != 0) continue;
      any = true;
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], xyz[k]);
        hi[k] = std::fmax(hi[k], xyz[k]);
      }
    }
  }
  if (!any) return status;
  face->xyz_diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                 (hi[2] - lo[2]) * (hi[2] - lo[2]));
  return 0;
}

// Each bound is settled by itself. A surface range of 0 to 5 with a uv box of 1 to 6 gives 0 to 6:
// the surface's lower bound is kept and the upper one is widened. An infinite bound falls back on
// the box.
int drv_face_correct_surface_range(drv_face *face) {
  if (!face || !face->cad_face) return 0;
  double range[2][2];
  if (quorvane_cad_face_get_surface_parametric_range(face->cad_face, range[0], range[1]) != 0) {
    // A failed query is treated as an unbounded surface, so all four bounds end up on the uv box.
    const double inf = std::numeric_limits<double>::infinity();
    range[0][0] = range[1][0] = -inf;
    range[0][1] = range[1][1] = inf;
  }
  const bool trace = trace_level(face) > 99;
  static const char *const kText[2][2] = {
      {" Warning : correcting surface range @%i on umin : %e -> %e \n",
       " Warning : correcting surface range @%i on umax : %e -> %e \n"},
      {" Warning : correcting surface range @%i on vmin : %e -> %e \n",
       " Warning : correcting surface range @%i on vmax : %e -> %e \n"}};
  for (int d = 0; d < 2; ++d) {
    const double smin = range[d][0], smax = range[d][1];
    const double fmin = face->uv_min[d], fmax = face->uv_max[d];
    double lo = fmin, hi = fmax;
    // An empty or NaN range fails this test, and the uv box is used for both bounds.
    if (smax - smin > 0) {
      if (!std::isinf(smin)) {
        lo = smin;
        if (smin > fmin) {
          if (trace) drv_send_format(session_of(face), 0, kText[d][0], face->id, smin, fmin);
          lo = fmin;
        }
      }
      if (!std::isinf(smax)) {
        hi = smax;
        if (smax < fmax) {
          if (trace) drv_send_format(session_of(face), 0, kText[d][1], face->id, smax, fmax);
          hi = fmax;
        }
      }
    }
    // The bounds are stored as umin, umax, vmin, vmax, the layout the trims index as range[0] to
    // range[3].
    face->surface_range[2 * d] = lo;
    face->surface_range[2 * d + 1] = hi;
  }
  return 0;
}

// Chooses for u and v separately: the middle of the uv box if finite, else the middle of the
// surface's range, else half the declared period, else 0. The two directions may thus come from
// different sources.
int drv_face_uv_centre(drv_face *face, double *uv) {
  if (!face || !uv) return 0;
  double range[2][2] = {{0, 0}, {0, 0}};
  const bool has_range =
      face->cad_face && quorvane_cad_face_get_surface_parametric_range(face->cad_face, range[0], range[1]) == 0;
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  if (face->cad_face)
    quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
  for (int d = 0; d < 2; ++d) {
    if (std::isfinite(face->uv_min[d]) && std::isfinite(face->uv_max[d]))
      uv[d] = 0.5 * (face->uv_min[d] + face->uv_max[d]);
    else if (has_range && std::isfinite(range[d][0]) && std::isfinite(range[d][1]))
      uv[d] = 0.5 * (range[d][0] + range[d][1]);
    else if (periodic[d])
      uv[d] = 0.5 * period[d];
    else
      uv[d] = 0;
  }
  return 0;
}

// The flag is set first and cleared at the first use with orientation 0. Uses without a CAD edge,
// and failed queries, do not clear it, so a face without uses counts as oriented.
int drv_face_check_edge_orientations(drv_face *face) {
  if (!face) return 0;
  face->flags |= DRV_FACE_ALL_EDGES_ORIENTED;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live(e) || (e->flags3 & DRV_EDGE_ISOLATED_POINT) || !e->cad_edge) continue;
    int o = 1;
    if (quorvane_cad_edge_get_orientation(e->cad_edge, &o) == 0 && o == 0) {
      face->flags &= ~DRV_FACE_ALL_EDGES_ORIENTED;
      break;
    }
  }
  return 0;
}

// Adds up the signed areas that the segments span with the centre of the uv box, negated for
// backward uses. If the orientation flag is missing it returns 1 and leaves DRV_FACE_REVERSED as
// it was.
int drv_face_orientation(drv_face *face) {
  if (!face || !(face->flags & DRV_FACE_ALL_EDGES_ORIENTED)) return 1;
  // The centre cancels out for a closed boundary; measuring from it keeps the products small when
  // the box lies far from the origin.
  const double mu = 0.5 * (face->uv_min[0] + face->uv_max[0]), mv = 0.5 * (face->uv_min[1] + face->uv_max[1]);
  double area = 0;
  int count = 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!counted(e)) continue;
    ++count;
    const double s = edge_orientation(e) == -1 ? -1.0 : 1.0;
    double sum = 0;
    for (int j = e->first; j < e->last; ++j) {
      const double *a = drv_edge_point(e, j), *b = drv_edge_point(e, j + 1);
      sum += 0.5 * ((a[1] - mu) * (b[2] - mv) - (a[2] - mv) * (b[1] - mu));
    }
    // The total is twice the enclosed area. For a counterclockwise unit square, each side sums to
    // 0.25 and adds 0.5, which makes 2.
    area += 2 * s * sum;
  }
  int result;
  // A NaN area goes this way too and gives 0, because area > 0 is false; it does not reach the
  // lowest-u search.
  if (area != 0 || std::isnan(area)) {
    result = area > 0 ? 1 : 0;
  } else if (count > 0) {
    send_undetermined(face);
    result = drv_face_orientation_lowest_u(face);
  } else {
    send_empty(face);
    result = 0;
  }
  if (result == 0)
    face->flags |= DRV_FACE_REVERSED;
  else
    face->flags &= ~DRV_FACE_REVERSED;
  if (trace_level(face) >= 100)
    drv_send_format(session_of(face), 0, "face orientation @%i! : %i (%e) \n", face->id, result, area);
  return result;
}

// Decides from the v direction of a segment starting at the lowest u: a counterclockwise boundary
// runs down its left side. It returns the answer without writing DRV_FACE_REVERSED, which its
// caller does.
int drv_face_orientation_lowest_u(drv_face *face) {
  if (!face || !(face->flags & DRV_FACE_ALL_EDGES_ORIENTED)) return 1;
  double best = std::numeric_limits<double>::infinity();
  int r = -1, count = 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!counted(e)) continue;
    ++count;
    const bool backwards = edge_orientation(e) == -1;
    for (int j = e->first; j < e->last; ++j) {
      const double *a = drv_edge_point(e, j), *b = drv_edge_point(e, j + 1);
      // The strict comparison keeps the earlier segment when two start at the same u, and skips
      // NaN coordinates.
      if (!(a[1] < best)) continue;
      best = a[1];
      if (a[2] == b[2]) {
        // A horizontal segment says nothing: search again from the next one.
        r = -1;
        best = std::numeric_limits<double>::infinity();
      } else {
        // From (0, 1) to (0, 0) v falls, giving 1 for a forward use and 0 for a backward one.
        r = (a[2] > b[2]) != backwards ? 1 : 0;
      }
    }
  }
  if (r == -1) {
    if (count == 0) {
      send_empty(face);
      return 0;
    }
    send_undetermined(face);
    // The face has bounding uses but none gave a direction, so it is taken as not reversed; an
    // empty face returned 0 above.
    r = 1;
  }
  if (trace_level(face) >= 100) drv_send_format(session_of(face), 0, "face orientation @%i! : %i\n", face->id, r);
  return r;
}

// The negative tie selects the strict comparison, so the preferred value of 0 plays no part.
int drv_face_iemax(drv_face *face, int p, const double *d, int *curve_id) {
  bool chosen;
  return extreme_edge(face, p, d, curve_id, -1, 0, &chosen, "iemax %i (%i-%i) (%i-%i) (%i %i): %i (%e)\n");
}

int drv_face_iemaxo(drv_face *face, int p, const double *d, int *curve_id, double preferred) {
  bool chosen;
  const int sense =
      extreme_edge(face, p, d, curve_id, 0.001, preferred, &chosen, "iemaxo %i (%i-%i) (%i-%i) (%i %i): %i (%e)\n");
  // Tells "no candidate" apart from a real answer; without this test a sense of 0 would satisfy
  // the comparison below and return 2.
  if (!chosen) return 1;
  return sense * preferred >= 0 ? 2 : 0;
}

// Pulls a bound of the non-periodic direction back only if the boundary crosses the whole period
// there, seen as opposite senses at the two seam sides. It changes surface_range alone, and
// returns 0 whether or not it trimmed.
int drv_face_trim_surface_range(drv_face *face) {
  if (!face || !face->cad_face || !(face->flags & DRV_FACE_ALL_EDGES_ORIENTED)) return 0;
  int up = 0, vp = 0;
  double upr = 0, vpr = 0;
  if (quorvane_cad_face_get_surface_periodicity(face->cad_face, &up, &vp, &upr, &vpr) != 0) return 0;
  // With no period there is no seam to cross, and with two there is no other direction to trim.
  if ((up != 0) == (vp != 0)) return 0;
  // Per side (umin, umax, vmin, vmax): the classes lowest and highest along
  // the other direction, and their coordinates.
  int lowest[4] = {0, 0, 0, 0}, highest[4] = {0, 0, 0, 0};
  double lo[4], hi[4];
  for (int s = 0; s < 4; ++s) {
    lo[s] = std::numeric_limits<double>::infinity();
    hi[s] = -lo[s];
  }
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live(e)) continue;
    for (int end = 0; end < 2; ++end) {
      const int index = e->end_uv_points[end];
      if (index <= 0 || index >= face->uv_point_classes.count) continue;
      const drv_uv_point_class *c = drv_face_uv_class(face, index);
      if (!c) continue;
      const double *pt = drv_edge_point(e, end == 0 ? e->first : e->last);
      for (int s = 0; s < 4; ++s) {
        // Only ends whose class is marked on a side are compared, so the side states must have
        // been set before this runs.
        if (drv_uv_class_side_state(c, s) == 0) continue;
        // u sides compare v, v sides compare u.
        const double x = s < 2 ? pt[2] : pt[1];
        if (x < lo[s]) {
          lo[s] = x;
          lowest[s] = index;
        }
        if (x > hi[s]) {
          hi[s] = x;
          highest[s] = index;
        }
      }
    }
  }
  const bool trace = trace_level(face) >= 100;
  drv_session *session = session_of(face);
  auto iemax = [face](int p, double du, double dv) {
    const double d[2] = {du, dv};
    // Class 0 means that no end was found on the side; the 0 returned fails the sign tests below.
    return p ? drv_face_iemax(face, p, d, nullptr) : 0;
  };
  double *range = face->surface_range;
  if (vp) {
    const int am = lowest[DRV_SIDE_VMIN], ap = highest[DRV_SIDE_VMIN];
    const int bm = lowest[DRV_SIDE_VMAX], bp = highest[DRV_SIDE_VMAX];
    if (trace)
      drv_send_format(session, 0, " hitpu : %i %i %i %i (%e %e %e %e)\n", am, ap, bm, bp, lo[DRV_SIDE_VMIN],
                      hi[DRV_SIDE_VMIN], lo[DRV_SIDE_VMAX], hi[DRV_SIDE_VMAX]);
    if (range[0] != face->uv_min[0]) {
      const int s1 = iemax(am, 1, 0);
      // A counterclockwise boundary closes the low-u end by running down from vmax to vmin. It
      // therefore leaves at bm (-1) and arrives at am (+1); any other pair keeps the surface's own
      // bound.
      if (bm && iemax(bm, 1, 0) < 0 && s1 > 0) {
        if (trace) drv_send_format(session, 0, "  trimming srange on umin %e -> %e \n", range[0], face->uv_min[0]);
        range[0] = face->uv_min[0];
      }
    }
    if (range[1] != face->uv_max[0]) {
      const int s1 = iemax(ap, -1, 0);
      // At the high-u end the boundary runs up, so the senses are the other way round: it leaves
      // at ap on vmin and arrives at bp on vmax.
      if (bp && iemax(bp, -1, 0) > 0 && s1 < 0) {
        if (trace) drv_send_format(session, 0, "  trimming srange on umax  %e -> %e \n", range[1], face->uv_max[0]);
        range[1] = face->uv_max[0];
      }
    }
  } else {
    const int cm = lowest[DRV_SIDE_UMIN], cp = highest[DRV_SIDE_UMIN];
    const int dm = lowest[DRV_SIDE_UMAX], dp = highest[DRV_SIDE_UMAX];
    if (trace)
      drv_send_format(session, 0, " hitpv : %i %i %i %i  (%e %e %e %e)\n", cm, cp, dm, dp, lo[DRV_SIDE_UMIN],
                      hi[DRV_SIDE_UMIN], lo[DRV_SIDE_UMAX], hi[DRV_SIDE_UMAX]);
    if (range[2] != face->uv_min[1]) {
      const int s1 = iemax(cm, 0, 1);
      // Here u is the periodic direction. The low-v end is closed by a run from umin to umax,
      // leaving at cm and arriving at dm, and the vmax test below expects the reverse.
      if (dm && iemax(dm, 0, 1) > 0 && s1 < 0) {
        if (trace) drv_send_format(session, 0, "  trimming srange on vmin  %e -> %e \n", range[2], face->uv_min[1]);
        range[2] = face->uv_min[1];
      }
    }
    if (range[3] != face->uv_max[1]) {
      const int s1 = iemax(cp, 0, -1);
      if (dp && iemax(dp, 0, -1) < 0 && s1 > 0) {
        if (trace) drv_send_format(session, 0, "  trimming srange on vmax  %e -> %e \n", range[3], face->uv_max[1]);
        range[3] = face->uv_max[1];
      }
    }
  }
  return 0;
}

namespace {

// The end of a use reaching the lowest or highest coordinate along one side
// with its record: 0 when the boundary passes there in the sense that
// allows a trim (ties go to it), 1 otherwise, -1 when no end reached it.
struct Hit {
  int index = 0;
  double x = 0;
  int record = -1;
};

// Per side (umin, umax, vmin, vmax): the sense that records 0 at the lowest
// and at the highest end, the mirror of the signs of drv_face_iemax that
// drv_face_trim_surface_range asks for.
constexpr int kZeroSenseLow[4] = {-1, +1, +1, -1};
constexpr int kZeroSenseHigh[4] = {+1, -1, -1, +1};

// On equal coordinates a record of 0 displaces what is stored, while a record of 1 has to lie
// strictly further out. With a low hit at x = 2 and record 1, an offer at 2 with record 0 wins; in
// the opposite order the 0 stays.
void offer(Hit &hit, bool lowest, int zero_sense, int sense, int index, double x) {
  const int record = sense == zero_sense ? 0 : 1;
  const bool better = hit.record < 0 || (lowest ? (record == 0 ? x <= hit.x : x < hit.x)
                                                : (record == 0 ? x >= hit.x : x > hit.x));
  if (better) hit = {index, x, record};
}

}  // namespace

// Takes the sense straight from each use's end instead of comparing chords through drv_face_iemax,
// and keeps one lowest and one highest Hit per side. A bound moves only when both seam sides hold
// a record of 0.
int drv_face_trim_surface_range_hits(drv_face *face) {
  if (!face || !face->cad_face) return 0;
  int up = 0, vp = 0;
  double upr = 0, vpr = 0;
  if (quorvane_cad_face_get_surface_periodicity(face->cad_face, &up, &vp, &upr, &vpr) != 0) return 0;
  if (!(face->flags & DRV_FACE_ALL_EDGES_ORIENTED) || (up != 0) == (vp != 0)) return 0;
  const bool trace = trace_level(face) >= 100;
  drv_session *session = session_of(face);
  Hit low[4], high[4];
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live(e) || (e->flags3 & DRV_EDGE_ISOLATED_POINT)) continue;
    const int o = edge_orientation(e);
    for (int end = 0; end < 2; ++end) {
      const int index = e->end_uv_points[end];
      if (index <= 0 || index >= face->uv_point_classes.count) continue;
      const drv_uv_point_class *c = drv_face_uv_class(face, index);
      if (!c) continue;
      if (trace)
        drv_send_format(session, 0, "iuvd : %i %i %i %i \n", drv_uv_class_side_state(c, DRV_SIDE_UMIN),
                        drv_uv_class_side_state(c, DRV_SIDE_UMAX), drv_uv_class_side_state(c, DRV_SIDE_VMIN),
                        drv_uv_class_side_state(c, DRV_SIDE_VMAX));
      // The boundary leaves at a start and arrives at an end (reversed when
      // the CAD edge runs the other way).
      const int sense = (end == 0) == (o == 1) ? -1 : 1;
      const double *pt = drv_edge_point(e, end == 0 ? e->first : e->last);
      for (int s = 0; s < 4; ++s) {
        if (drv_uv_class_side_state(c, s) == 0) continue;
        const double x = s < 2 ? pt[2] : pt[1];
        // Each end is offered to both tables, since a lone end on a side is its lowest and its
        // highest at once.
        offer(low[s], true, kZeroSenseLow[s], sense, index, x);
        offer(high[s], false, kZeroSenseHigh[s], sense, index, x);
      }
    }
  }
  double *range = face->surface_range;
  const auto both_zero = [](const Hit &a, const Hit &b) { return a.record == 0 && b.record == 0; };
  if (vp) {
    const Hit &am = low[DRV_SIDE_VMIN], &ap = high[DRV_SIDE_VMIN], &bm = low[DRV_SIDE_VMAX], &bp = high[DRV_SIDE_VMAX];
    if (trace)
      drv_send_format(session, 0, " hitpu : %i %i %i %i (%e %e %e %e)\n", am.index, ap.index, bm.index, bp.index,
                      am.x, ap.x, bm.x, bp.x);
    if (both_zero(am, bm)) range[0] = face->uv_min[0];
    if (both_zero(ap, bp)) range[1] = face->uv_max[0];
  } else {
    const Hit &cm = low[DRV_SIDE_UMIN], &cp = high[DRV_SIDE_UMIN], &dm = low[DRV_SIDE_UMAX], &dp = high[DRV_SIDE_UMAX];
    if (trace)
      drv_send_format(session, 0, " hitpv : %i %i %i %i  (%e %e %e %e)\n", cm.index, cp.index, dm.index, dp.index,
                      cm.x, cp.x, dm.x, dp.x);
    // A single record of 1 on either u side gives up both v trims. A side that no end reached
    // holds -1, which does not stop here but fails both_zero below.
    if (cm.record == 1 || cp.record == 1 || dm.record == 1 || dp.record == 1) {
      if (trace)
        drv_send_format(session, 0, " hitpv inconsistency : %i %i %i %i \n", cm.record, cp.record, dm.record,
                        dp.record);
      return 0;
    }
    if (both_zero(cm, dm)) range[2] = face->uv_min[1];
    if (both_zero(cp, dp)) range[3] = face->uv_max[1];
  }
  return 0;
}
