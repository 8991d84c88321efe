// Measures of faces: polyline lengths, tangent-ratio rescaling, the uv box,
// degenerate paths, surface bounds, support vertices and the uv segment
// grid.

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/numerics/grid_walks.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A face reaches its session through its cad, so measures here that trace or read a tolerance need
// a face with both pointers set.
drv_session *session_of(const drv_face *face) { return face->cad->session; }
int trace_level(const drv_face *face) { return session_of(face)->tolerances.trace_level; }

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }

// Space positions at uv_a + k (uv_b - uv_a) / 4, k = 0..4.
int sample_path(drv_face *face, const double *uv_a, const double *uv_b, double xyz[5][3]) {
  // k covers both ends, so five points give four chords. A failed evaluation stops the loop with
  // the later rows of xyz unset, so xyz may be read only after status 0.
  for (int k = 0; k <= 4; ++k) {
    const double uv[2] = {uv_a[0] + 0.25 * k * (uv_b[0] - uv_a[0]), uv_a[1] + 0.25 * k * (uv_b[1] - uv_a[1])};
    const int status =
        quorvane_cad_face_surface(face->cad_face, uv, xyz[k], nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != 0) return status;
  }
  return 0;
}

// The sum of chords, at most the true length of the curve: a half circle of radius 1 cut in four
// equal arcs gives 3.061 instead of 3.142.
double path_length(const double xyz[5][3]) {
  double length = 0.0;
  for (int k = 1; k <= 4; ++k) length += drv_dist_3d(xyz[k - 1], xyz[k]);
  return length;
}

// Replaces the face's surface and its edges' curves by their images under
// (u, v) -> (su u, sv v) and rescales every stored parameter. Everything
// new is made before anything changes: on -5 the face is as it was.
int apply_rescaling(drv_face *face, double su, double sv) {
  int id = 0;
  const int status = quorvane_cad_face_get_id(face->cad_face, &id);
  if (status != 0) return status;
  const double scale[2] = {su, sv}, shift[2] = {0.0, 0.0};
  // The smaller of the two counts bounds every loop below, and at least one slot is requested so
  // that a face without edges does not ask for an array of length zero.
  const int n = face->edge_uses.items ? std::min(face->edge_use_count, face->edge_uses.count) : 0;
  auto *edges = qv::alloc_array<quorvane_cad_edge_t *>(n > 0 ? n : 1);
  if (!edges) return QUORVANE_STATUS_NOMEM;
  // The new entities take over clones, so that dropping them on failure
  // leaves our own references intact.
  quorvane_cad_face_t *source = quorvane_cad_face_clone(face->cad_face);
  quorvane_cad_face_t *image =
      source ? quorvane_cad_face_new_pafftrans(nullptr, source, id, scale, shift, 0, 0) : nullptr;
  bool ok = image != nullptr;
  if (!ok) quorvane_cad_face_delete(source);
  // Edge images are built on the new face image, so the face has to come first. A use without a
  // CAD edge leaves its slot null, which the swap below reads as nothing to replace.
  for (int i = 0; ok && i < n; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!e || !e->cad_edge) continue;
    int edge_id = 0;
    quorvane_cad_edge_get_id(e->cad_edge, &edge_id);
    quorvane_cad_edge_t *from = quorvane_cad_edge_clone(e->cad_edge);
    edges[i] = from ? quorvane_cad_edge_new_afftrans(image, from, edge_id, scale, shift) : nullptr;
    if (!edges[i]) {
      quorvane_cad_edge_delete(from);
      ok = false;
    }
  }
  if (!ok) {
    // The loop visits all n slots, including those the build never reached, so it relies on the
    // array starting out filled with nulls.
    for (int i = 0; i < n; ++i) quorvane_cad_edge_delete(edges[i]);
    quorvane_cad_face_delete(image);
    quorvane_free(edges);
    return QUORVANE_STATUS_NOMEM;
  }

  // Nothing from here on can fail. The factors are multiplied in, not stored, so successive
  // rescalings accumulate: 2 and then 3 leave 6.
  face->uv_scale[0] *= su;
  face->uv_scale[1] *= sv;
  quorvane_cad_face_delete(face->cad_face);
  face->cad_face = image;
  for (int i = 0; i < n; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e) continue;
    if (edges[i]) {
      quorvane_cad_edge_delete(e->cad_edge);
      e->cad_edge = edges[i];
    }
    // The whole capacity is rescaled, not just first..last, so that points outside the current
    // range stay in the same parametrisation. Slots 1 and 2 hold u and v; the curve parameter and
    // the space position do not change.
    for (int k = 0; e->points && k < e->point_capacity; ++k) {
      double *p = drv_edge_point(e, k);
      p[1] *= su;
      p[2] *= sv;
    }
    drv_edge_polyline_lengths(e);
  }
  quorvane_free(edges);
  face->surface_range[0] *= su;
  face->surface_range[1] *= su;
  face->surface_range[2] *= sv;
  face->surface_range[3] *= sv;
  face->uv_min[0] *= su;
  face->uv_max[0] *= su;
  face->uv_min[1] *= sv;
  face->uv_max[1] *= sv;
  // For a face without a live polyline these extents are the ones that remain, because
  // drv_face_uv_bounds then returns before computing its own.
  double du = face->uv_max[0] - face->uv_min[0], dv = face->uv_max[1] - face->uv_min[1];
  face->uv_diagonal = std::hypot(du, dv);
  drv_uv_extent_guard(&du, &dv);
  face->uv_extent[0] = du;
  face->uv_extent[1] = dv;
  return drv_face_uv_bounds(face);
}

// The rescaling with the face's flags as they were when it fails.
int rescale_or_restore(drv_face *face, double su, double sv, std::uint32_t flags) {
  const int status = apply_rescaling(face, su, sv);
  if (status != 0) face->flags = flags;
  return status;
}

int uv_box_rule(drv_face *face, int force, std::uint32_t flags);

}  // namespace

// ---------------------------------------------------------------------------
// Lengths and rescaling

int drv_edge_polyline_lengths(drv_edge *edge) {
  // A point is six doubles: t, u, v, x, y, z. So p - 6 is the previous point, offset 1 its uv and
  // offset 3 its position. An edge with no points, or just one, gets zero for both lengths.
  edge->uv_length = edge->xyz_length = 0.0;
  for (int i = edge->first + 1; edge->points && i <= edge->last; ++i) {
    const double *p = drv_edge_point(edge, i), *q = p - 6;
    edge->uv_length += drv_dist_2d(q + 1, p + 1);
    edge->xyz_length += drv_dist_3d(q + 3, p + 3);
  }
  return 0;
}

void drv_edge_take_points(drv_edge *edge, double *points, int count, int capacity) {
  // The edge takes ownership of points. The old array is freed first, so the new one must be a
  // different array. With count 0, last becomes -1 and the range is empty.
  quorvane_free(edge->points);
  edge->points = points;
  edge->point_capacity = capacity;
  edge->first = 0;
  edge->last = count - 1;
  // The first support is stretched over the whole new polyline, so 8 points give it 0..7.
  if (edge->support_count > 0 && edge->supports) {
    edge->supports[0].first = 0;
    edge->supports[0].last = count - 1;
  }
  drv_edge_polyline_lengths(edge);
}

int drv_face_path_length_ratio(drv_face *face, const double *uv_a, const double *uv_b, double *ratio_u,
                               double *ratio_v) {
  double xyz[5][3];
  const int status = sample_path(face, uv_a, uv_b, xyz);
  if (status != 0) return status;
  const double length = path_length(xyz);
  const double du = uv_b[0] - uv_a[0], dv = uv_b[1] - uv_a[1];
  // Space length per unit of u or v, signed by the direction of the path. A path that does not
  // move in one parameter has an infinite ratio there: length 6 with du = 2, dv = 0 gives 3 and
  // infinity.
  if (ratio_u) *ratio_u = du == 0.0 ? kInfinity : length / du;
  if (ratio_v) *ratio_v = dv == 0.0 ? kInfinity : length / dv;
  return 0;
}

int drv_face_rescale_by_uv_box(drv_face *face, int force) {
  if (!face) return -1;
  return uv_box_rule(face, force, face->flags);
}

namespace {

int uv_box_rule(drv_face *face, int force, std::uint32_t flags) {
  drv_session *session = session_of(face);
  const int trace = trace_level(face);
  // The flag is cleared first, so after a normal return it tells whether this call rescaled the
  // face. A failed rescaling puts back the flags the caller passed in.
  face->flags &= ~DRV_FACE_UV_TIGHT;
  const double du = face->uv_max[0] - face->uv_min[0], dv = face->uv_max[1] - face->uv_min[1];
  // Written as negated comparisons so that a NaN side also ends here, before the division by dv.
  if (!(du >= 1e-9) || !(dv >= 1e-9)) {
    if (trace > 69) drv_send_message(session, 0, "1D  patch !!\n");
    return 0;
  }
  const double m = du / dv;
  if (trace > 99) drv_send_format(session, 0, "?tg ratio0 @%i : %e \n ", face->id, m);
  if (!force && 0.002 < m && m < 500.0) return 0;
  if (trace > 69) drv_send_format(session, 0, "tg ratio0 @%i : %e \n ", face->id, m);
  face->flags |= DRV_FACE_UV_TIGHT;
  // The shorter side is stretched to the longer one, which makes the box square. A box of 1000 x 1
  // has m = 1000, outside the 0.002..500 band, so v is scaled by 1000 and the box becomes 1000 x
  // 1000.
  return du > dv ? rescale_or_restore(face, 1.0, du / dv, flags) : rescale_or_restore(face, dv / du, 1.0, flags);
}

}  // namespace

// Compares the mean space length per unit of u with that per unit of v and scales one parameter
// until both agree. When the surface cannot be measured or a mean is zero, uv_box_rule decides
// from the shape of the uv box alone.
int drv_face_rescale_by_tangent_ratio(drv_face *face) {
  if (!face) return -1;
  // A face already marked as rescaled is left alone, so a repeated call does nothing until
  // uv_box_rule clears the flag.
  if (face->flags & DRV_FACE_UV_TIGHT) return 0;
  const std::uint32_t flags = face->flags;
  drv_session *session = session_of(face);
  const int trace = trace_level(face);
  const double umin = face->uv_min[0], vmin = face->uv_min[1], umax = face->uv_max[0], vmax = face->uv_max[1];
  const double du = umax - umin, dv = vmax - vmin;
  if (!(du >= 1e-9) || !(dv >= 1e-9)) {
    if (trace > 69) drv_send_message(session, 0, "1D  patch !!\n");
    return 0;
  }
  double pu = 0.0, pv = 0.0;
  bool measured = true;
  // The lines lie at 0, 1/4, 1/2 and 3/4 of the u range and each runs over the full v range, so dv
  // >= 1e-9 keeps the ratio finite. One failure also skips the loop over v.
  for (int k = 0; k < 4 && measured; ++k) {
    const double u = std::fmin(umin + k * du / 4.0, umax);
    const double a[2] = {u, vmin}, b[2] = {u, vmax};
    double r = 0.0;
    measured = drv_face_path_length_ratio(face, a, b, nullptr, &r) == 0;
    if (measured && trace > 99) drv_send_format(session, 0, "?tgrpv @%i : %i/%i : %e\n ", face->id, k, 4, r);
    pv += r;
  }
  for (int k = 0; k < 4 && measured; ++k) {
    const double v = std::fmin(vmin + k * dv / 4.0, vmax);
    const double a[2] = {umin, v}, b[2] = {umax, v};
    double r = 0.0;
    measured = drv_face_path_length_ratio(face, a, b, &r, nullptr) == 0;
    if (measured && trace > 99) drv_send_format(session, 0, "?tgrpu @%i : %i/%i : %e\n ", face->id, k, 4, r);
    pu += r;
  }
  if (!measured) return uv_box_rule(face, 0, flags);
  pu /= 4.0;
  pv /= 4.0;
  if (pu == 0.0 || pv == 0.0) {
    if (trace > 99) drv_send_format(session, 0, "?tg ratioe @%i : %e %e \n ", face->id, pu, pv);
    return uv_box_rule(face, 0, flags);
  }
  // One live edge shorter than 1e-7 of the uv diagonal narrows the accepted band from 0.05..20 to
  // 1/3..3, so a ratio of 10 is kept on an ordinary face but corrected on this one.
  int tight = 0;
  for (int i = 0; i < face->edge_use_count && !tight; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    tight = live(e) && e->uv_length < 1e-7 * face->uv_diagonal;
  }
  const double lo = tight ? 1.0 / 3.0 : 0.05, hi = tight ? 3.0 : 20.0;
  const double s = pu / pv, u = du / dv;
  if (trace > 99)
    drv_send_format(session, 0, "?tg ratio @%i : %e | %e | %e %e | %i\n ", face->id, u, s, pu, pv, tight);
  // Both the speed ratio s and the box ratio u must lie in the band; either one outside it leads
  // to a rescaling.
  if (lo < s && s < hi && lo < u && u < hi) return 0;
  if (trace > 99) drv_send_format(session, 0, "tg ratio @%i : %e %e %i \n ", face->id, u, s, tight);
  face->flags |= DRV_FACE_UV_TIGHT;
  double su = 1.0, sv = 1.0;
  // Scaling a parameter by f divides its speed by f. With pu = 100 and pv = 2, sv = 0.02 raises
  // the v speed to 2 / 0.02 = 100. The factor is never above 1 at this point.
  if (pu > pv)
    sv = pv / pu;
  else
    su = pu / pv;
  // Equal speeds may still leave a very long box, so its side ratio w is held within 0.001..1000.
  // With du = dv, pu = 4000 and pv = 1, sv = 0.00025 gives w = 4000; sv is then multiplied by 4
  // and w becomes 1000.
  const double w = su * du / (sv * dv);
  if (trace > 99) drv_send_format(session, 0, "tg ratio adj @%i : %e %e : %e \n ", face->id, su, sv, w);
  if (w <= 0.001 || w >= 1000.0) {
    if (w <= 0.001)
      su *= 0.001 / w;
    else
      sv *= w / 1000.0;
    if (trace > 99)
      drv_send_format(session, 0, "tg ratio adj2 @%i : %e %e : %e \n ", face->id, su, sv, su * du / (sv * dv));
  }
  return rescale_or_restore(face, su, sv, flags);
}

// The box comes from the polylines of live edges alone; drv_face_update_surface_bounds is what
// widens it by the surface's range. Without any point the untouched empty box is stored, while the
// diagonal and extents keep their former values.
int drv_face_uv_bounds(drv_face *face) {
  double lo[2], hi[2];
  drv_box_empty(lo, hi, 2);
  bool any = false;
  for (int i = 0; face->edge_uses.items && i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!live(e) || !e->points) continue;
    for (int k = e->first; k <= e->last; ++k) {
      drv_box_extend(lo, hi, drv_edge_point(e, k) + 1, 2);
      any = true;
    }
  }
  for (int k = 0; k < 2; ++k) {
    face->uv_min[k] = lo[k];
    face->uv_max[k] = hi[k];
  }
  if (!any) return 0;
  double du = hi[0] - lo[0], dv = hi[1] - lo[1];
  face->uv_diagonal = std::hypot(du, dv);
  drv_uv_extent_guard(&du, &dv);
  face->uv_extent[0] = du;
  face->uv_extent[1] = dv;
  return 0;
}

// ---------------------------------------------------------------------------
// Degenerate paths and surface bounds

int drv_face_path_is_degenerate(drv_face *face, const double *uv_a, const double *uv_b) {
  double xyz[5][3];
  // A path that cannot be evaluated counts as not degenerate.
  if (sample_path(face, uv_a, uv_b, xyz) != 0) return 0;
  // The four uv steps are equal.
  const double s = std::hypot(uv_b[0] - uv_a[0], uv_b[1] - uv_a[1]);
  const double u = path_length(xyz);
  drv_session *session = session_of(face);
  const int trace = trace_level(face);
  const double sewing = session->tolerances.sewing_tolerance;
  if (trace > 99) {
    drv_send_format(session, 0, " dr : %e %e %e / %e %e %e  (%e - %e) \n ", s, u, u / s, face->xyz_diagonal,
                    face->uv_diagonal, face->xyz_diagonal / face->uv_diagonal, sewing, sewing * face->xyz_diagonal);
    drv_send_format(session, 0, " drp : %e %e -> %e %e \n ", uv_a[0], uv_a[1], uv_b[0], uv_b[1]);
  }
  // w is the space length expected per unit of uv on this face. A zero, NaN or infinite uv
  // diagonal makes it meaningless, so 1 takes its place.
  double w = face->xyz_diagonal / face->uv_diagonal;
  if (!(face->uv_diagonal > 0.0) || face->uv_diagonal > DBL_MAX) {
    w = 1.0;
    if (trace > 99) drv_send_message(session, 0, " Warning : detecting degen path on a null uv sized patch \n");
  }
  if (s == 0.0) {
    if (trace > 99) drv_send_message(session, 0, " Warning : detecting degen path on a null uv sized path \n");
    return 0;
  }
  // The path must be short both absolutely and for its uv length. With w = 100 and s = 0.5 the
  // second limit is 0.05, so with a sewing tolerance of 0.01 a length of 0.005 is degenerate and
  // one of 0.02 is not.
  return u < sewing && u < 0.001 * w * s ? 1 : 0;
}

int drv_face_update_surface_bounds(drv_face *face) {
  // The uv box is widened to the surface's range before sampling, since the 5 x 5 samples below
  // are spread over the widened box.
  face->uv_min[0] = std::fmin(face->uv_min[0], face->surface_range[0]);
  face->uv_max[0] = std::fmax(face->uv_max[0], face->surface_range[1]);
  face->uv_min[1] = std::fmin(face->uv_min[1], face->surface_range[2]);
  face->uv_max[1] = std::fmax(face->uv_max[1], face->surface_range[3]);
  const double du = face->uv_max[0] - face->uv_min[0], dv = face->uv_max[1] - face->uv_min[1];
  face->uv_extent[0] = du;
  face->uv_extent[1] = dv;
  face->uv_diagonal = std::hypot(du, dv);
  double lo[3], hi[3];
  drv_box_empty(lo, hi, 3);
  int successes = 0;
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j <= 4; ++j) {
      // fmin keeps the last sample on the upper bound when rounding would carry it past.
      const double uv[2] = {std::fmin(face->uv_min[0] + i * du / 4.0, face->uv_max[0]),
                            std::fmin(face->uv_min[1] + j * dv / 4.0, face->uv_max[1])};
      double xyz[3];
      if (quorvane_cad_face_surface(face->cad_face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        continue;
      drv_box_extend(lo, hi, xyz, 3);
      ++successes;
    }
  }
  // Without a single evaluation the face keeps the box it had.
  if (successes > 0) {
    // The samples replace the old box, whereas drv_cad_sample_surface_bounds extends the one
    // already there.
    for (int k = 0; k < 3; ++k) {
      face->xyz_min[k] = lo[k];
      face->xyz_max[k] = hi[k];
    }
    drv_face_update_xyz_extent(face);
  }
  if (trace_level(face) > 99)
    drv_send_format(session_of(face), 0, "  Updated surface min/max @%i : %i %i \n", face->id, successes, 25);
  return 0;
}

int drv_cad_sample_surface_bounds(drv_cad *cad) {
  if (!cad || cad->face_count <= 0 || !cad->faces.items) return -1;
  int any_success = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face) continue;
    double ur[2], vr[2];
    const int status = quorvane_cad_face_get_surface_parametric_range(face->cad_face, ur, vr);
    if (status != 0) return status;
    // An infinite bound is replaced by -1000 or 1000 so that the samples stay finite: a range from
    // 0 to infinity is sampled at 250, 500 and 750.
    for (double *r : {&ur[0], &vr[0]})
      if (*r < -DBL_MAX) *r = -1000.0;
    for (double *r : {&ur[1], &vr[1]})
      if (*r > DBL_MAX) *r = 1000.0;
    const double du = ur[1] - ur[0], dv = vr[1] - vr[0];
    for (double a : {0.25, 0.5, 0.75}) {
      for (double b : {0.25, 0.5, 0.75}) {
        const double uv[2] = {ur[0] + a * du, vr[0] + b * dv};
        double xyz[3];
        if (quorvane_cad_face_surface(face->cad_face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
          continue;
        drv_box_extend(face->xyz_min, face->xyz_max, xyz, 3);
        any_success = 1;
      }
    }
    drv_face_update_xyz_extent(face);
    drv_box_extend(cad->box_min, cad->box_max, face->xyz_min, 3);
    drv_box_extend(cad->box_min, cad->box_max, face->xyz_max, 3);
  }
  drv_cad_update_extent(cad);
  // A sample that failed is only skipped; none at all is a failure.
  return any_success ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Support vertices

int drv_wire_load_support_vertices(drv_wire *wire) {
  int count = 0;
  double *t = nullptr, *xyz = nullptr;
  int status = quorvane_cad_wire_get_support_vertices(wire->cad_wire, &count, &t, &xyz);
  if (status != 0) return status;
  // A wire point is four doubles, t, x, y, z, without the uv pair that edge points carry.
  auto *points = qv::alloc_array<double>(4LL * (count > 0 ? count : 1));
  if (!points) return QUORVANE_STATUS_NOMEM;
  for (int i = 0; i < count; ++i) {
    double *p = points + 4 * i;
    p[0] = t[i];
    p[1] = xyz[3 * i];
    p[2] = xyz[3 * i + 1];
    p[3] = xyz[3 * i + 2];
  }
  quorvane_free(wire->points);
  wire->points = points;
  wire->point_count = count;
  wire->first = 0;
  wire->last = count - 1;
  if (wire->supports && wire->support_count > 0) {
    wire->supports[0].first = 0;
    wire->supports[0].last = count - 1;
  }
  const drv_cad *cad = wire->cad;
  if (cad && cad->input_dcad) {
    quorvane_dcad_wire_discretization_t *disc = nullptr;
    status = quorvane_dcad_query_wire_discretization(cad->input_dcad, wire->cad_wire, &disc);
    if (status != 0) return status;
    if (disc) {
      int required = 0, n = 0;
      status = quorvane_dcad_wire_discretization_query_property(disc, 1, &required);
      if (status == 0 && required) status = quorvane_dcad_wire_discretization_get_vertex_count(disc, &n);
      if (status != 0) return status;
      // The flag needs both the required property and at least two vertices. It is set here but
      // not cleared when the conditions do not hold.
      if (required && n > 1) wire->flags |= DRV_WIRE_REQUIRED_DISCRETIZATION;
    }
  }
  wire->xyz_length = 0.0;
  for (int i = 1; i < count; ++i) wire->xyz_length += drv_dist_3d(points + 4 * (i - 1) + 1, points + 4 * i + 1);
  return 0;
}

int drv_edge_load_support_vertices(drv_edge *edge) {
  int count = 0;
  double *t = nullptr, *uv = nullptr, *xyz = nullptr;
  const int status = quorvane_cad_edge_get_support_vertices(edge->cad_edge, &count, &t, &uv, &xyz);
  if (status != 0) return status;
  auto *points = qv::alloc_array<double>(6LL * (count > 0 ? count : 1));
  if (!points) return QUORVANE_STATUS_NOMEM;
  for (int i = 0; i < count; ++i) {
    double *p = points + 6 * i;
    p[0] = t[i];
    p[1] = uv[2 * i];
    p[2] = uv[2 * i + 1];
    p[3] = xyz[3 * i];
    p[4] = xyz[3 * i + 1];
    p[5] = xyz[3 * i + 2];
  }
  drv_edge_take_points(edge, points, count, count);
  return 0;
}

// ---------------------------------------------------------------------------
// uv segment grid

namespace {

// Both passes of drv_uv_segment_grid_new use this test. They must agree, because the first sizes
// the segment array that the second fills.
bool counted_in_grid(const drv_edge *e) {
  return live(e) && !(e->flags1 & DRV_EDGE_DEGENERATE) && e->points && e->last > e->first;
}

}  // namespace

int drv_uv_segment_grid_insert(drv_uv_segment_grid *grid, int k) {
  // The segment's box must be filled, margin included, before its number k goes into the cells.
  const double *box = grid->segments[k].box;
  const double lo[2] = {box[0], box[1]}, hi[2] = {box[2], box[3]};
  return grid->cells.insert_box(k, lo, hi) ? 0 : QUORVANE_STATUS_NOMEM;
}

void drv_uv_segment_grid_free(drv_uv_segment_grid *grid) {
  if (!grid) return;
  quorvane_free(grid->segments);
  qv::destroy(grid);
}

drv_uv_segment_grid *drv_uv_segment_grid_new(drv_face *face, double margin) {
  if (!face) return nullptr;
  long long n = 0;
  for (int i = 0; face->edge_uses.items && i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (counted_in_grid(e)) n += e->last - e->first;
  }
  if (n + 11 > INT_MAX) return nullptr;
  const int big_n = static_cast<int>(n + 11);

  // An empty face gets a 1 x 1 grid at the origin; a zero extent one cell
  // along it.
  const bool empty = !(face->uv_max[0] >= face->uv_min[0]) || !(face->uv_max[1] >= face->uv_min[1]) ||
                     face->uv_max[0] - face->uv_min[0] > DBL_MAX || face->uv_max[1] - face->uv_min[1] > DBL_MAX;
  const double origin_u = empty ? 0.0 : face->uv_min[0], origin_v = empty ? 0.0 : face->uv_min[1];
  const double du = empty ? 0.0 : face->uv_max[0] - face->uv_min[0];
  const double dv = empty ? 0.0 : face->uv_max[1] - face->uv_min[1];
  double c[2] = {1.0, 1.0};  // cells along u, v
  if (du > 0.0 && dv > 0.0) {
    // f is the side of a square cell that gives about big_n cells. For du = 4, dv = 1 and 89
    // segments, big_n = 100, f = 0.2 and the grid is 20 x 5. On a thin box the minimum of 1 can
    // push the product above big_n, hence the shrinking below.
    const double f = std::sqrt(std::fabs(du * dv / big_n));
    c[0] = std::fmax(1.0, du / f);
    c[1] = std::fmax(1.0, dv / f);
  } else if (du > 0.0) {
    c[0] = big_n;
  } else if (dv > 0.0) {
    c[1] = big_n;
  }
  qv::shrink_cell_counts<2>(c, big_n);

  auto *grid = qv::create<drv_uv_segment_grid>();
  if (!grid) return nullptr;
  const int counts[2] = {static_cast<int>(c[0]), static_cast<int>(c[1])};
  double side[2] = {du / counts[0], dv / counts[1]};
  // A single cell across a flat direction would have no width, so it gets a thousandth of the
  // other side: du = 0 with v cells of 0.02 gives 0.00002.
  if (counts[0] == 1 && side[0] < 0.001 * side[1]) side[0] = 0.001 * side[1];
  if (counts[1] == 1 && side[1] < 0.001 * side[0]) side[1] = 0.001 * side[0];
  qv::grid_frame<2> frame;
  const double origin[2] = {origin_u, origin_v};
  const bool laid = frame.lay(origin, side, counts, qv::grid_order::last_axis_fastest);
  grid->cells.grow_by(1.2, 21);
  // big_n - 10 is the segment count plus one, because segments are numbered from 1 and slot 0
  // stays unused: 89 segments need 90 entries.
  grid->segments = qv::alloc_array<drv_uv_segment>(big_n - 10);
  if (!laid || !grid->cells.reset(frame) || !grid->cells.reserve(static_cast<std::size_t>(big_n)) || !grid->segments) {
    drv_uv_segment_grid_free(grid);
    return nullptr;
  }
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!counted_in_grid(e)) continue;
    for (int j = e->first; j < e->last; ++j) {
      const int k = ++grid->segment_count;
      drv_uv_segment &s = grid->segments[k];
      // a is the uv of point j and b, six doubles further, that of point j + 1. The inner loop
      // therefore stops before last.
      const double *a = drv_edge_point(e, j) + 1, *b = a + 6;
      s.edge = e;
      s.index = j;
      s.flags &= ~1u;
      s.box[0] = std::fmin(a[0], b[0]) - margin;
      s.box[1] = std::fmin(a[1], b[1]) - margin;
      s.box[2] = std::fmax(a[0], b[0]) + margin;
      s.box[3] = std::fmax(a[1], b[1]) + margin;
      if (drv_uv_segment_grid_insert(grid, k) != 0) {
        drv_uv_segment_grid_free(grid);
        return nullptr;
      }
    }
  }
  return grid;
}
