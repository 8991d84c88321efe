// The input's 2D topology, the identification rule for discretised edges
// and the input-id look-ups.

#include "plexura/dravik/kernel/uv/drv_uv_topology.h"

#include <algorithm>
#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "quorvane/status.h"

namespace {

// Carries the input's sharing of uv extremities into the uv point classes of each face, and from
// there into the point classes of the working CAD. The import goes cad, then face, then a check of
// the discard flag, then the merging itself, which also runs the two property-16 and internal
// merges. The report to xyz reads the uv classes as they stand, so merges made by the import reach
// the 3D points only if it runs first. The id look-ups answer with current representatives, so an
// answer may be outdated by a later merge.
int trace_level(const drv_session *session) { return session ? session->tolerances.trace_level : 0; }

// The uv of the end of a live edge use of class `index` lying in it; false
// when the class has no live use.
bool class_uv(const drv_face *face, int index, double *uv) {
  const drv_uv_point_class *cls = drv_face_uv_class(face, index);
  if (!cls || !cls->curve_ids) return false;
  for (int k = 0; k < cls->curve_ids->count; ++k) {
    const drv_edge *e = drv_curve_edge(face->cad, cls->curve_ids->items[k]);
    if (!e || (e->flags1 & DRV_EDGE_REMOVED) || !e->points || e->last < e->first) continue;
    const int first_end = e->end_uv_points[0];
    // Classes are compared, not indices: after merges several uv point indices can share one
    // class. If the start is not in the class, the last point is taken, as the use is listed among
    // the class's curves.
    const bool at_start =
        first_end > 0 && first_end <= face->uv_point_count && drv_face_uv_class(face, first_end) == cls;
    const double *p = drv_edge_point(e, at_start ? e->first : e->last);
    uv[0] = p[1];
    uv[1] = p[2];
    return true;
  }
  return false;
}

// One input point reached on two copies of a periodic surface stays two uv
// points.
bool on_other_period(const drv_face *face, int a, int b, const int periodic[2], const double period[2]) {
  if (!periodic[0] && !periodic[1]) return false;
  double ua[2], ub[2];
  // Without a uv for both classes nothing shows a period between them, and the caller goes on to
  // merge.
  if (!class_uv(face, a, ua) || !class_uv(face, b, ub)) return false;
  // With period 1, ends at u 0.02 and 0.98 differ by 0.96 > 0.9 and stay apart, while 0.3 and 0.5
  // may merge.
  for (int k = 0; k < 2; ++k)
    if (periodic[k] && std::fabs(ua[k] - ub[k]) > 0.9 * period[k]) return true;
  return false;
}

}  // namespace

int drv_face_import_2d_topology(drv_face *face) {
  if (!face || !face->cad) return -1;
  drv_session *session = face->cad->session;
  const int room = 2 * (face->edge_use_count > 1 ? face->edge_use_count : 1);
  drv_intmap *seen = drv_intmap_new(room, room);  // input uv extremity id -> uv point index
  if (!seen) return QUORVANE_STATUS_NOMEM;
  int periodic[2] = {0, 0};
  double period[2] = {0.0, 0.0};
  // If the periodicity query fails, the surface counts as non-periodic, so no pair is held apart.
  if (face->cad_face &&
      quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0],
                                                &period[1]) != 0)
    periodic[0] = periodic[1] = 0;

  int status = 0;
  for (int i = 1; i <= face->uv_point_count && status == 0; ++i) {
    if (i >= face->uv_point_classes.count || !drv_face_uv_class(face, i)) continue;
    // Work is done on the representative, since the input vertex map is looked up by it; an input
    // vertex of 0 means none.
    const int e = drv_face_uv_class(face, i)->rep_index;
    int x = 0;
    if (!face->uv_class_input_vertices || !drv_intmap_find(face->uv_class_input_vertices, e, &x) || x == 0)
      continue;
    int o = 0;
    // The first class met with input vertex x is kept as the reference, and later classes with the
    // same x are merged with it.
    if (!drv_intmap_find(seen, x, &o) || o == 0) {
      if (!drv_intmap_set(seen, x, e)) status = QUORVANE_STATUS_NOMEM;
      continue;
    }
    // A merged class is met again through its other indices; this stops it from being merged with
    // itself.
    if (drv_face_uv_class(face, o) == drv_face_uv_class(face, e)) continue;
    if (on_other_period(face, o, e, periodic, period)) continue;
    if (trace_level(session) > 69)
      drv_send_format(session, 0, "Identifying uv points %d and %d to conform to original 2D topology \n", e, o);
    // Only a lack of memory ends the loop; other results of the merge are passed over.
    if (drv_face_point_classes_merge(face, e, o) == QUORVANE_STATUS_NOMEM) status = QUORVANE_STATUS_NOMEM;
  }
  drv_intmap_free(seen);
  if (status != 0) return status;
  const int merged = drv_face_merge_property16_point_classes(face);
  return merged != 0 ? merged : drv_face_merge_internal_point_classes(face);
}

int drv_face_import_2d_topology_checked(drv_face *face) {
  if (!face || !face->cad || !face->cad->session) return -1;
  drv_session *session = face->cad->session;
  if (session->flags_a & DRV_DISCARD_INPUT_2D_TOPOLOGY) return 0;
  const int status = drv_face_import_2d_topology(face);
  if (status != 0) drv_send_format(session, -1, " unable to import 2d topology @%i\n", face->id);
  return status;
}

int drv_import_2d_topology(drv_cad *cad) {
  if (!cad) return -1;
  int result = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    // A face that fails is reported and left as it is; the others go on,
    // but a lack of memory is not hidden from the driver.
    if (drv_face_import_2d_topology_checked(face) == QUORVANE_STATUS_NOMEM) result = QUORVANE_STATUS_NOMEM;
  }
  return result;
}

int drv_report_uv_topology_to_xyz(drv_cad *cad) {
  if (!cad) return -1;
  if (cad->face_count <= 0) return 0;
  // Room for the average number of curve ends per face, at least 111: 600 curves on 4 faces give
  // 300, 100 curves on 10 faces give 20 and so 111. The test on face_count above keeps the
  // division valid.
  const int per_face = 2 * std::max(cad->curve_count, 0) / cad->face_count;
  const int size = std::max(111, per_face);
  drv_intmap *point_of = drv_intmap_new(size, size);  // uv class representative -> point id
  if (!point_of) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  for (int f = 0; f < cad->face_count && status == 0; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    // Representative indices are local to a face, so entries left from the previous face would
    // join unrelated points.
    qv::int_map_clear(point_of);
    for (int i = 0; i < face->edge_use_count && status == 0; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      // An isolated point stands for an input vertex even once removed.
      if (!e || ((e->flags1 & DRV_EDGE_REMOVED) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT))) continue;
      for (int end = 0; end < 2; ++end) {
        const int index = e->end_uv_points[end];
        if (index <= 0 || index >= face->uv_point_classes.count || !drv_face_uv_class(face, index)) continue;
        const int r = drv_face_uv_class(face, index)->rep_index;
        int point = 0;
        // The first end at a uv class records its 3D point; each later end there is merged with
        // that point. The recorded id is not refreshed after a merge.
        if (!drv_intmap_find(point_of, r, &point)) {
          if (!drv_intmap_set(point_of, r, drv_point_rep_id(cad, e->end_point_ids[end])))
            status = QUORVANE_STATUS_NOMEM;
        } else if (drv_point_classes_merge(cad, e->end_point_ids[end], point) == QUORVANE_STATUS_NOMEM) {
          status = QUORVANE_STATUS_NOMEM;
        }
      }
    }
  }
  drv_intmap_free(point_of);
  return status;
}

int drv_cad_point_rep_of_input_point(drv_cad *cad, int id, int *out) {
  if (!cad || !cad->input_point_map || !out) return -1;
  *out = 0;
  int point = 0;
  // An unknown id is not an error: the status is 0 and *out stays 0.
  if (drv_intmap_find(cad->input_point_map, id, &point)) *out = drv_point_rep_id(cad, point);
  return 0;
}

int drv_cad_curve_rep_of_input_edge(drv_cad *cad, int id, int *out) {
  if (!cad || !cad->input_edge_map || !out) return -1;
  *out = 0;
  int curve = 0;
  if (!drv_intmap_find(cad->input_edge_map, id, &curve)) return 0;
  const drv_edge *e = drv_curve_edge(cad, curve);
  // A curve whose use or face has been removed answers 0, like an unknown id.
  if (e && !(e->flags1 & DRV_EDGE_REMOVED) && e->face && !(e->face->flags & DRV_FACE_REMOVED))
    *out = drv_curve_rep_id(cad, curve);
  return 0;
}
