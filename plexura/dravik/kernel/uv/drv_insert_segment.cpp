// A straight segment of a face's parameter plane added as an edge use with
// ids of its own, registered in the proximity grid.

#include <cfloat>
#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "common/support/qv_memory.h"

namespace {

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// Takes back the newest curve, point and uv point ids if they are the
// edge use's, so a failed insertion leaves the working CAD as it was.
void drop_ids(drv_edge *e) {
  drv_face *face = e->face;
  drv_cad *cad = face->cad;
  // Ids can be given back only from the top of the count, and end 1 was numbered after end 0. With
  // points 7 and 8 and a count of 8, end 1 releases 8, after which 7 is the newest and end 0
  // releases it; the other order would keep 7.
  for (int end = 1; end >= 0; --end) {
    const int uv = e->end_uv_points[end];
    // Id 0 means the insertion stopped before numbering this end.
    if (uv != 0 && uv == face->uv_point_count) {
      drv_uv_point_class_free(drv_face_uv_class(face, uv));
      face->uv_point_classes.items[uv] = nullptr;
      --face->uv_point_count;
    }
    const int p = e->end_point_ids[end];
    if (p != 0 && p == cad->point_count) {
      drv_topo_class_free(drv_point_class(cad, p));
      cad->point_classes.items[p] = nullptr;
      --cad->point_count;
    }
  }
  // A curve has a slot besides its class; both are freed and cleared before the count drops.
  if (e->curve_id != 0 && e->curve_id == cad->curve_count) {
    drv_topo_class_free(drv_curve_class(cad, e->curve_id));
    quorvane_free(cad->curve_slots.items[e->curve_id]);
    cad->curve_classes.items[e->curve_id] = nullptr;
    cad->curve_slots.items[e->curve_id] = nullptr;
    --cad->curve_count;
  }
}

}  // namespace

// Returns the new use, already stored in the face's list, or null when the segment is too short or
// a step fails.
drv_edge *drv_face_insert_segment(drv_face *face, const double *uv0, const double *uv1) {
  if (!face || !face->cad || !face->cad->session || !uv0 || !uv1) return nullptr;
  drv_cad *cad = face->cad;
  const int trace = trace_level(cad);
  if (trace > 69) drv_send_format(cad->session, 0, "INSERTING (%e, %e) -> (%e, %e) seg\n", uv0[0], uv0[1], uv1[0], uv1[1]);
  const double du = uv1[0] - uv0[0], dv = uv1[1] - uv0[1];
  const double floor = 1e-8 * face->uv_diagonal;
  // Lengths are compared squared. With a diagonal of 100 the floor is 1e-6, so a segment of du =
  // dv = 1e-7 is rejected (2e-14 against 1e-12). An infinite diagonal skips the test, since it
  // would reject every finite segment.
  if (face->uv_diagonal <= DBL_MAX && floor * floor > du * du + dv * dv) {
    if (trace > 69) drv_send_message(cad->session, 0, "REJECTED\n");
    return nullptr;
  }
  // Room is reserved before anything is built, so the append at the end needs no failure path
  // after the grid has taken the edge.
  if (drv_face_reserve_edges(face, 1) != 0) return nullptr;

  double a[2] = {uv0[0], uv0[1]}, b[2] = {uv1[0], uv1[1]};
  quorvane_cad_edge_t *segment = quorvane_cad_edge_new_segment(nullptr, 0, a, b);
  if (!segment) return nullptr;
  drv_edge *e = drv_edge_create(face, segment);
  // The segment is released whether or not the edge was created; from here on only e->cad_edge is
  // used.
  quorvane_cad_edge_delete(segment);
  if (!e) return nullptr;
  double tmin = 0.0, tmax = 1.0;
  if (quorvane_cad_edge_get_range(e->cad_edge, &tmin, &tmax) != 0 || drv_edge_discretize_range(e, tmin, tmax) != 0 ||
      !e->points) {
    // No ids have been handed out yet, so freeing the edge is enough.
    drv_edge_free(e);
    return nullptr;
  }
  e->start_abscissa = 0.0;
  e->end_abscissa = e->xyz_length;

  // Curve, points and uv points are numbered in a chain in which 0 means failure and stops the
  // later links.
  e->curve_id = drv_curve_new(cad, e);
  if (e->curve_id != 0) e->original_curve_id = e->curve_id;
  for (int end = 0; end < 2 && e->curve_id != 0; ++end)
    if ((e->end_point_ids[end] = drv_point_new(cad, e)) == 0) break;
  // End 1 has a point id only if end 0 got one too, so this single test covers both.
  for (int end = 0; end < 2 && e->end_point_ids[1] != 0; ++end)
    if ((e->end_uv_points[end] = drv_face_point_class_new(e)) == 0) break;
  if (trace > 99)
    drv_send_format(cad->session, 0, "        (%i, %i) -> (%i, %i) \n", e->end_uv_points[0], e->end_point_ids[0],
                    e->end_uv_points[1], e->end_point_ids[1]);
  // A missing last uv point reveals a failure anywhere in the chain. The grid insertion comes
  // after the numbering, so undoing its failure takes only the ids and the edge.
  if (e->end_uv_points[1] == 0 || drv_proximity_insert_edge(cad, e) != 0) {
    // Must precede the free, because the ids and the face are read from e.
    drop_ids(e);
    drv_edge_free(e);
    return nullptr;
  }
  // The index is the slot about to be filled: with 5 uses it becomes 5 and the count 6.
  e->index = face->edge_use_count;
  face->edge_uses.items[face->edge_use_count++] = e;
  return e;
}
