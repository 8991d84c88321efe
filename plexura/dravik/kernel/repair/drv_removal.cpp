// Face removal and the passes that remove null, non-manifold, nano and
// small faces and bad isolated internal points.

#include "plexura/dravik/kernel/repair/drv_removal.h"

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_topology.h"

namespace {

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

bool removed(const drv_face *face) { return (face->flags & DRV_FACE_REMOVED) != 0; }
bool removed(const drv_edge *edge) { return (edge->flags1 & DRV_EDGE_REMOVED) != 0; }
bool isolated_point(const drv_edge *edge) { return (edge->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; }

const char *periodic_text(const drv_face *face) { return drv_face_is_periodic(face) ? "periodic" : ""; }

// Live edge uses of the face: their count, the first two in `first`.
int live_uses(const drv_face *face, drv_edge *first[2]) {
  // Entries of `first` beyond the count are not written, so callers set both to null beforehand.
  // The count goes on past two, which lets them tell exactly two from more.
  int n = 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    if (!e || removed(e)) continue;
    if (n < 2) first[n] = e;
    ++n;
  }
  return n;
}

int curve_use_count(const drv_cad *cad, int curve_id) {
  // An id outside the table or without a class counts as no use, so it can neither hold a face in
  // place nor make it non-manifold.
  if (curve_id <= 0 || curve_id >= cad->curve_classes.count || !cad->curve_classes.items) return 0;
  const drv_topo_class *c = drv_curve_class(cad, curve_id);
  return c ? c->use_count : 0;
}

// Surface area of a box of extents d.
double box_area(const double *d) { return 2.0 * (d[0] * d[1] + d[0] * d[2] + d[1] * d[2]); }

// Faces already removed are passed over. The pass returns nothing, so the result is -1 for a null
// model and 0 otherwise, whatever was removed.
template <class Pass>
int for_each_live_face(drv_cad *cad, Pass pass) {
  if (!cad) return -1;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (face && !removed(face)) pass(face);
  }
  return 0;
}

}  // namespace

// The face is flagged and its edge uses are removed with it, but it stays in the model's table,
// which is why the passes test the flag. Only the optimized and undefined reasons are reported,
// with one message for each original id.
int drv_face_remove(drv_face *face, int reason) {
  if (!face || !face->cad) return -1;
  drv_session *session = face->cad->session;
  int count = 0;
  if (reason == DRV_REMOVED_OPTIMIZED || reason == DRV_REMOVED_UNDEFINED) {
    // A failed count reads as zero: the messages are lost but the removal still takes place.
    if (!face->cad_face || quorvane_cad_face_get_original_id_count(face->cad_face, &count) != 0) count = 0;
  }
  // The original ids are numbered from 1. One that cannot be read is left out of the messages.
  for (int i = 1; i <= count; ++i) {
    int id = 0;
    if (quorvane_cad_face_get_original_id(face->cad_face, i, &id) != 0) continue;
    if (reason == DRV_REMOVED_OPTIMIZED)
      drv_send_format_data(session, 8003, &id, 1, nullptr, 0, "The CAD face with id %d was optimized out\n", id);
    else
      drv_send_format_data(session, 8002, &id, 1, nullptr, 0,
                           "The CAD face with id %d was discarded because of its unrecoverable defintion\n", id);
  }
  face->flags |= DRV_FACE_REMOVED;
  for (int i = 0; i < face->edge_use_count; ++i) drv_face_edge_remove(drv_face_edge(face, i));
  return 0;
}

int drv_remove_bad_internal_points(drv_cad *cad) {
  return for_each_live_face(cad, [cad](drv_face *face) {
    // The uv box of the border has to be complete before any point is tested, hence two loops.
    // Isolated points are kept out of it, as they would otherwise enclose themselves.
    double lo[2], hi[2];
    drv_box_empty(lo, hi, 2);
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      if (!e || removed(e) || isolated_point(e) || !e->points) continue;
      for (int k = e->first; k <= e->last; ++k) drv_box_extend(lo, hi, drv_edge_point(e, k) + 1, 2);
    }
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      if (!e || !isolated_point(e) || !e->points) continue;
      const double *uv = drv_edge_point(e, e->first) + 1;
      // On the border is inside; a NaN is outside.
      if (uv[0] >= lo[0] && uv[0] <= hi[0] && uv[1] >= lo[1] && uv[1] <= hi[1]) continue;
      if (trace_level(cad) > 99) drv_send_format(cad->session, 0, "removing a bad internal point @%d\n", face->id);
      drv_face_edge_remove(e);
    }
  });
}

// Three shapes enclose nothing: no live edge use, a single nearly straight one, and two uses of
// the same curve, where the border goes out and comes back along one line.
int drv_remove_null_faces(drv_cad *cad) {
  return for_each_live_face(cad, [cad](drv_face *face) {
    const bool trace = trace_level(cad) > 19;
    drv_edge *live[2] = {nullptr, nullptr};
    const int n = live_uses(face, live);
    if (n == 0) {
      if (trace) drv_send_format(cad->session, 0, " removing null %s face %i \n", periodic_text(face), face->id);
      drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
      ++cad->removed_collapsed_faces;
    } else if (n == 1) {
      const drv_edge *e = live[0];
      if (trace && drv_point_rep_id(cad, e->end_point_ids[0]) != drv_point_rep_id(cad, e->end_point_ids[1]))
        drv_send_format(cad->session, 0, " Warning : lone not closed curve curve defines %s face %i \n",
                        periodic_text(face), face->id);
      if (!e->points) return;
      const double chord = drv_dist_2d(drv_edge_point(e, e->first) + 1, drv_edge_point(e, e->last) + 1);
      // A single curve bending back in uv may still enclose a domain.
      if (chord * chord > (0.99 * e->uv_length) * (0.99 * e->uv_length)) {
        if (trace) drv_send_format(cad->session, 0, " removing null1 %s face %i \n", periodic_text(face), face->id);
        drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
      }
    } else if (n == 2 && drv_curve_rep_id(cad, live[0]->curve_id) == drv_curve_rep_id(cad, live[1]->curve_id) &&
               drv_curve_rep_id(cad, live[0]->curve_id) != 0) {
      if (trace) drv_send_format(cad->session, 0, " removing null2 %s face %i \n", periodic_text(face), face->id);
      drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
      ++cad->removed_collapsed_faces;
    }
  });
}

// A face goes when it touches a curve used three times or more and no real two-use edge holds it.
// Periodic faces are left alone.
int drv_remove_non_manifold_faces(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  const double half_sewing = 0.5 * cad->session->tolerances.sewing_tolerance;
  return for_each_live_face(cad, [cad, half_sewing](drv_face *face) {
    if (drv_face_is_periodic(face)) return;
    bool touches_nonmanifold = false;
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      if (!e || removed(e)) continue;
      const int uses = curve_use_count(cad, e->curve_id);
      // A real two-use edge ties the face to the rest of the model.
      if (uses == 2 && e->xyz_length > half_sewing) return;
      if (uses >= 3) touches_nonmanifold = true;
    }
    if (!touches_nonmanifold) return;
    if (trace_level(cad) > 9) drv_send_format(cad->session, 0, " removing face %i to make it manifold\n", face->id);
    drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
  });
}

int drv_remove_nano_faces(drv_cad *cad) {
  if (!cad) return -1;
  // Box surface is compared rather than volume, as a flat face has a box of zero volume. A model
  // of 100 by 100 by 10 has 24000, so a face box below 0.024 is removed, such as 0.1 by 0.1 by 0
  // with 0.02.
  const double area = box_area(cad->extent);
  int count = 0;
  for_each_live_face(cad, [cad, area, &count](drv_face *face) {
    if (drv_face_is_periodic(face)) return;
    const double a = box_area(face->xyz_extent);
    // In this form a NaN area keeps the face.
    if (!(a < 1e-6 * area)) return;
    if (trace_level(cad) > 49)
      drv_send_format(cad->session, 0, "  removing nano face %i (%e %e (%e))\n", face->id, a, 1e-5 * area, area);
    drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
    ++count;
  });
  if (trace_level(cad) > 19) drv_send_format(cad->session, 0, "  number of nano faces removed : %i\n", count);
  return 0;
}

// Handles a sliver between two curves: the face must have exactly two live edge uses, both with
// points. The result is 0 whether or not the face was removed, so a caller has to read the face's
// flag to know.
int drv_face_remove_if_small(drv_face *face) {
  if (!face || !face->cad || !face->cad->session) return -1;
  drv_cad *cad = face->cad;
  drv_edge *live[2] = {nullptr, nullptr};
  if (removed(face) || live_uses(face, live) != 2 || !live[0]->points || !live[1]->points) return 0;
  // The two borders may run in opposite directions, so their relative orientation is needed to
  // pair their points.
  const int orientation = drv_curve_orientation_compare(live[0], live[1]);
  // A tenth of the sewing tolerance, passed squared: a tolerance of 0.01 gives 0.001, hence 1e-6.
  const double bound = 0.1 * cad->session->tolerances.sewing_tolerance;
  double max = 0.0, mean = 0.0;
  if (drv_edge_pair_max_distance(live[1], live[0], orientation, &max, &mean, bound * bound) == 1 &&
      !drv_face_is_periodic(face)) {
    if (trace_level(cad) > 9) drv_send_format(cad->session, 0, " removing small face %i \n", face->id);
    drv_face_remove(face, DRV_REMOVED_OPTIMIZED);
  }
  return 0;
}
